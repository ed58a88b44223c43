#pragma once
// A thin RAII layer over one SQLite connection: WAL mode, a busy timeout, prepared statements
// with bound parameters only (no caller text is ever spliced into SQL), and transactions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace ringshot::services {

class SqliteDb {
 public:
  // Opens (creating) the database at `path`; ":memory:" gives a private in-memory database.
  // On failure Ok() is false and LastError() says why.
  explicit SqliteDb(const std::string& path);
  // A read-only connection changes nothing on disk and takes no write lock, so it works on a
  // read-only file and beside a writer. The file must exist.
  enum class Mode { ReadWrite, ReadOnly };
  SqliteDb(const std::string& path, Mode mode);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  bool Ok() const { return m_db != nullptr; }
  const std::string& OpenError() const { return m_openError; }
  std::string LastError() const;

  // Runs fixed SQL (schema, pragmas); returns false and keeps the message on failure.
  bool Exec(const char* sql);

  // Rows changed by the last statement.
  int Changes() const;

  sqlite3* Handle() const { return m_db; }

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
  sqlite3* m_db = nullptr;
  std::string m_openError;
  std::unordered_map<const char*, std::unique_ptr<Statement>> m_cache;
};

}  // namespace ringshot::services
