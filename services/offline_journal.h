#pragma once
// The game's journal of what it asked of a game server that could not be reached, in a SQLite
// file of the data directory: the writes it made (as what they mean, see record_ops.h) and the
// statistics it posted, in order, each with an id the server applies once; the last known copy
// of each document it read; and a few kept answers (the last sign-in). A relaunch while still
// offline finds it all again.
//
// Bounded: past kMaxOps operations or kMaxBytes of them the oldest go, and the log says so. A file
// that cannot be read is set aside beside itself (".corrupt-<time>") with a message, and a new
// one begins: play goes on.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/value.h"

namespace ringshot::backend {
class SqliteDb;
}  // namespace ringshot::backend

namespace ringshot::services {

struct JournalOp {
  std::int64_t seq = 0;
  std::string id;    // the Idempotency-Key it is sent with
  std::string kind;  // "record", "write", "delete", "statistics"
  nlohmann::json body;
};

// Puts `op` on `doc` as the server would apply it (nothing: the document is absent). False when the
// operation names another document or is not one that changes a document.
bool ApplyJournalOp(std::optional<FieldMap>& doc, const std::string& collection,
                    const std::string& id, const JournalOp& op);

class OfflineJournal {
 public:
  static constexpr std::size_t kMaxOps = 10000;
  static constexpr std::size_t kMaxBytes = 10u << 20;
  static constexpr const char* kFileName = "journal.sqlite";

  // An empty path keeps the journal in memory only.
  explicit OfflineJournal(const std::filesystem::path& file, std::size_t maxOps = kMaxOps,
                          std::size_t maxBytes = kMaxBytes);
  ~OfflineJournal();

  // What the opening found worth telling (a file set aside); empty when nothing.
  std::string OpenNotice() const;

  // Appends an operation with a fresh id; returns it. Past the bound the oldest are dropped.
  JournalOp Append(const std::string& kind, const nlohmann::json& body);
  std::vector<JournalOp> Pending() const;
  std::optional<JournalOp> Front() const;
  void Remove(std::int64_t seq);
  // Removes an operation the server has applied, and puts it on the kept copy of the document
  // it names (when one is kept), at once: the copy then holds what the server holds.
  void RemoveApplied(const JournalOp& op);
  // Counts every operation appended or removed since the journal was opened: a read answered
  // after the count moved may predate a change the server has since applied.
  std::uint64_t Changes() const;
  std::size_t Size() const;
  // How many operations the bound has dropped since the journal was opened.
  std::size_t Dropped() const;

  // The last known copy: nothing when none is kept; a kept copy of an absent document is an
  // empty optional inside.
  std::optional<std::optional<FieldMap>> Copy(const std::string& collection,
                                              const std::string& id) const;
  void SetCopy(const std::string& collection, const std::string& id,
               const std::optional<FieldMap>& fields);
  std::vector<std::pair<std::string, std::string>> Copies() const;

  // The document as the game should see it: the kept copy with every waiting operation on it, read
  // at one moment. Nothing when no copy is kept and no operation names it.
  std::optional<std::optional<FieldMap>> View(const std::string& collection,
                                              const std::string& id) const;

  // Moves the player's documents (collection "PlayerId", ids ending "_<from>") to the ids ending
  // "_<to>": in the waiting operations and the kept copies, at one moment. For an account first
  // known here under an id of its own, once the server has given it its real one.
  void RebindPlayer(const std::string& from, const std::string& to);

  std::optional<std::string> Value(const std::string& key) const;
  void SetValue(const std::string& key, const std::string& value);

 private:
  bool Open(const std::filesystem::path& file, std::string* why);
  void Trim();
  // The same as the public ones, with m_mutex held.
  std::vector<JournalOp> PendingLocked() const;
  std::optional<std::optional<FieldMap>> CopyLocked(const std::string& collection,
                                                    const std::string& id) const;
  void SetCopyLocked(const std::string& collection, const std::string& id,
                     const std::optional<FieldMap>& fields);

  mutable std::mutex m_mutex;
  std::unique_ptr<backend::SqliteDb> m_db;
  std::size_t m_maxOps, m_maxBytes;
  std::string m_notice;
  std::size_t m_dropped = 0;
  std::uint64_t m_counter = 0;
  std::uint64_t m_changes = 0;
  std::string m_idPrefix;
};

}  // namespace ringshot::services
