#pragma once
// Once-only requests. A client that may send a write again (its first answer lost on the way)
// names the write with an `Idempotency-Key`; the server applies a key once and answers every
// repeat, within the keeping time, with the first answer. The answers are kept in the world's
// document store, one document per player in a collection players cannot reach, so a server
// that restarts (or another instance on the same PostgreSQL store) still knows them; a write
// whose effect must not double (a coin credit) stores its answer in the same transaction as
// its change.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "backend/document_engine.h"
#include "server/http_types.h"

namespace ringshot::server {

class OnceOnly {
 public:
  static constexpr const char* kCollection = "_OnceOnly";
  // The most answers kept per player; past it the oldest go, as after the keeping time. With
  // answers of at most kMaxBody bytes the player's document stays well inside a document's bounds.
  static constexpr std::size_t kMaxKept = 1000;
  static constexpr std::size_t kMaxBody = 512;
  using Clock = std::function<std::int64_t()>;  // seconds since 1970

  // `keep`: how long an answer is kept after its key was first applied.
  OnceOnly(services::DocumentEngine& store, std::chrono::seconds keep, Clock clock = {},
           std::size_t maxKept = kMaxKept);

  // 8 to 100 characters of letters, digits, '-' and '_'.
  static bool ValidKey(const std::string& key);

  struct Answer {
    int status = 200;
    std::string body;
  };
  // Whether an answer is worth keeping: the request was applied or refused for good (not a
  // missing ticket, a full server or a failing store, which a repeat may get past). Longer
  // answers than kMaxBody (a read sent with a key) are not kept: their repeat is served afresh.
  static bool Keeps(int status);

  // The first answer to `key` for `player`, when it is still kept.
  std::optional<Answer> Find(const std::string& player, const std::string& key);
  // The write that keeps `answer` for `key` (and lets go of answers past their time), to be
  // stored together with the request's own writes.
  services::DocumentWriteRequest Keeping(const std::string& player, const std::string& key,
                                         const Answer& answer);
  // The same, stored on its own; false when the store failed.
  bool Keep(const std::string& player, const std::string& key, const Answer& answer);

  // Held while a keyed request of `player` runs, so a repeat arriving meanwhile waits for it.
  std::mutex& LockOf(const std::string& player);
  std::chrono::seconds KeepTime() const { return m_keep; }

 private:
  std::int64_t Now() const;

  services::DocumentEngine& m_store;
  std::chrono::seconds m_keep;
  Clock m_clock;
  std::size_t m_maxKept;
  std::mutex m_locks[64];
};

// The router's gate for keyed requests: answers a repeat with its first answer and returns
// nothing; otherwise returns the reply to use, which keeps the answer before sending it.
std::optional<Reply> OnceOnlyGate(OnceOnly& once, const std::string& player, const std::string& key,
                                  Reply reply);

}  // namespace ringshot::server
