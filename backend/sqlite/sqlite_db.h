#pragma once
// A thin RAII layer over one SQLite connection: WAL mode, a busy timeout, prepared statements
// with bound parameters only (no caller text is ever spliced into SQL), and transactions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace ringshot::backend {

class SqliteDb {
 public:
  // How long a connection waits for another connection's lock before giving up.
  static constexpr int kDefaultBusyTimeoutMs = 10000;

  // Opens (creating) the database at `path` for reading and writing, in WAL mode; ":memory:"
  // gives a private in-memory database. The busy timeout is set before anything touches the
  // file, and the switch to WAL (which SQLite's busy handler does not cover) is retried until
  // the timeout, so two processes opening one new file both get through.
  // On failure Ok() is false and OpenError() says why.
  // With `create` false a missing file fails to open instead of being made empty (a store that
  // was there and has gone must not come back as a new one).
  explicit SqliteDb(const std::string& path, int busyTimeoutMs = kDefaultBusyTimeoutMs,
                    bool create = true);

  // Opens an existing database read-only: nothing is created, no schema or pragma is written,
  // and the file is never changed. Works on a read-only file, and on a read-only directory
  // where SQLite cannot make its shared-memory file (then the file is read as immutable, which
  // is safe because nobody can be writing a WAL beside it). A missing file fails to open
  // (Ok() false, MissingFile() true).
  static std::unique_ptr<SqliteDb> OpenReadOnly(const std::string& path,
                                                int busyTimeoutMs = kDefaultBusyTimeoutMs);

  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  bool Ok() const { return m_db != nullptr; }
  bool ReadOnly() const { return m_readOnly; }
  // The open failed because the file does not exist (read-only opens only).
  bool MissingFile() const { return m_missingFile; }
  const std::string& OpenError() const { return m_openError; }
  // Why the last call failed. After a failed commit it is the commit's own reason (a full disk,
  // say), not that of the rollback that followed it.
  std::string LastError() const;
  // SQLite's primary result code of the last failed call (SQLITE_BUSY, ...).
  int LastErrorCode() const;

  // Whether the file this connection has open was deleted, renamed or replaced since it was
  // opened: what is written through it then reaches no file anyone can open. A transaction's
  // commit checks it, and fails when it has. False for ":memory:".
  bool FileMoved();

  // Runs fixed SQL (schema, pragmas); returns false and keeps the message on failure.
  bool Exec(const char* sql);
  // Like Exec, but a lock held by another connection is waited out (up to the busy timeout)
  // even where SQLite's busy handler does not wait, such as a read lock that must become a
  // write lock.
  bool ExecWaiting(const char* sql);

  // Rows changed by the last statement.
  int Changes() const;

  sqlite3* Handle() const { return m_db; }

  // Checkpoints left to the caller: while deferred, a commit on this connection never copies the
  // WAL back into the file (and never waits on that copy's disk flush); WalFrames() then says
  // how long the WAL was after the last commit. Undeferring restores SQLite's own checkpoints.
  void DeferCheckpoints(bool defer);
  int WalFrames() const { return m_walFrames; }
  enum class Checkpoint { Passive, Restart };
  // Copies what it can of the WAL into the file: Passive never waits for anyone, Restart waits
  // (up to the busy timeout) for writers and readers so that the next write starts the WAL over.
  // True when every frame was copied.
  bool CheckpointWal(Checkpoint mode);

  class Statement {
   public:
    Statement(SqliteDb& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t value);
    Statement& BindNull(int index);
    // One step: true when a row is ready; false when done or failed (see Failed()).
    bool Step();
    bool Failed() const { return m_failed; }
    // Steps to the end; true when it finished without an error.
    bool Run();
    void Reset();

    std::string Text(int column) const;
    // The column's text without a copy; valid until the next Step or Reset.
    std::string_view TextView(int column) const;
    std::optional<std::string> OptionalText(int column) const;
    std::int64_t Int(int column) const;

   private:
    SqliteDb& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
  };

  // A prepared statement kept for the life of the connection, reset and unbound for reuse.
  // `sql` must be a string literal (it is the cache key).
  Statement& Cached(const char* sql);

  // BEGIN IMMEDIATE ... COMMIT; rolls back in the destructor unless committed.
  class Transaction {
   public:
    explicit Transaction(SqliteDb& db);
    ~Transaction();
    bool Ok() const { return m_open; }
    bool Commit();

   private:
    SqliteDb& m_db;
    bool m_open = false;
  };

 private:
  struct ReadOnlyTag {};
  SqliteDb(const std::string& path, int busyTimeoutMs, ReadOnlyTag);
  bool OpenWith(const std::string& name, int flags);
  void Fail();
  // Keeps `message` (with `code`) as the last error until the next statement or transaction.
  void Hold(int code, std::string message);

  std::string m_path;
  std::string m_heldError;
  int m_heldCode = 0;

  sqlite3* m_db = nullptr;
  int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
  bool m_readOnly = false;
  bool m_missingFile = false;
  int m_walFrames = 0;
  std::string m_openError;
  std::unordered_map<const char*, std::unique_ptr<Statement>> m_cache;
};

}  // namespace ringshot::backend

// The client side and the older code name these through services::.
namespace ringshot::services {
using ::ringshot::backend::SqliteDb;
}  // namespace ringshot::services
