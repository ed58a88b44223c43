/*
 * Wraps one SQLite connection, from opening and configuring it to prepared statements and
 * transactions. A failed open leaves the handle null, and the methods here then report failure
 * instead of calling SQLite with it. A statement is bound, stepped and read, and an error from
 * binding or stepping sticks to it until Reset. Statements and transactions hold a reference to
 * their connection, so they must end before it does.
 */
#include "services/sqlite_db.h"

#include <sqlite3.h>

#include <cstdio>

namespace ringshot::services {

SqliteDb::SqliteDb(const std::string& path) : SqliteDb(path, Mode::ReadWrite) {}

SqliteDb::SqliteDb(const std::string& path, Mode mode) {
  const bool readOnly = mode == Mode::ReadOnly;
  // NOMUTEX drops SQLite's own locking, so two threads must not use one connection at the same
  // time.
  int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
              SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
    // A failed open can still hand back a handle. It owns the message, so the text is copied
    // before the close.
    m_openError = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    return;
  }
  // Waiting writers retry for a while instead of failing at once when another connection writes.
  sqlite3_busy_timeout(m_db, 10000);
  // Opening is lazy, so a small query is what first makes SQLite read the file and show whether it
  // can be used.
  if (readOnly) {
    // The writer chose the journal mode; a reader must not switch it. A WAL file in a directory
    // we may not write has no shared-memory file to read through; with no writer able to run
    // there either, the file is read as unchanging.
    if (sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
        SQLITE_OK) {
      return;
    }
    sqlite3_close(m_db);
    m_db = nullptr;
    std::string uri = "file:";
    for (unsigned char c : path) {
      // These characters would end or alter the path part of a URI, so "a#b.db" becomes
      // "file:a%23b.db?immutable=1".
      if (c == '?' || c == '#' || c == '%' || c < 0x20) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        uri += hex;
      } else {
        uri += static_cast<char>(c);
      }
    }
    uri += "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &m_db, flags | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
      m_openError = m_db ? sqlite3_errmsg(m_db) : "out of memory";
      sqlite3_close(m_db);
      m_db = nullptr;
    }
    return;
  }
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
      !Exec("PRAGMA foreign_keys=ON")) {
    m_openError = LastError();
    sqlite3_close(m_db);
    m_db = nullptr;
  }
}

SqliteDb::~SqliteDb() {
  m_cache.clear();  // statements go before their connection
  if (m_db) sqlite3_close(m_db);
}

SqliteDb::Statement& SqliteDb::Cached(const char* sql) {
  auto& slot = m_cache[sql];
  // The map compares pointers, not text. A statement that failed to prepare is tried again on the
  // next call, for instance once its table exists.
  if (!slot || !slot->Ok()) {
    slot = std::make_unique<Statement>(*this, sql);
  } else {
    slot->Reset();
  }
  return *slot;
}

std::string SqliteDb::LastError() const {
  return m_db ? sqlite3_errmsg(m_db) : m_openError;
}

bool SqliteDb::Exec(const char* sql) {
  return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int SqliteDb::Changes() const { return m_db ? sqlite3_changes(m_db) : 0; }

SqliteDb::Statement::Statement(SqliteDb& db, const char* sql) : m_db(db) {
  if (!db.m_db || sqlite3_prepare_v2(db.m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
    m_stmt = nullptr;
    m_failed = true;
  }
}

SqliteDb::Statement::~Statement() { sqlite3_finalize(m_stmt); }

SqliteDb::Statement& SqliteDb::Statement::Bind(int index, std::string_view text) {
  if (m_stmt &&
      sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    m_failed = true;
  }
  return *this;
}

SqliteDb::Statement& SqliteDb::Statement::Bind(int index, std::int64_t value) {
  if (m_stmt && sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) m_failed = true;
  return *this;
}

SqliteDb::Statement& SqliteDb::Statement::BindNull(int index) {
  if (m_stmt && sqlite3_bind_null(m_stmt, index) != SQLITE_OK) m_failed = true;
  return *this;
}

bool SqliteDb::Statement::Step() {
  // A failed bind stops the statement here, so it never runs with a parameter left out.
  if (!m_stmt || m_failed) return false;
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) m_failed = true;
  return false;
}

bool SqliteDb::Statement::Run() {
  while (Step()) {
  }
  return !m_failed;
}

void SqliteDb::Statement::Reset() {
  if (!m_stmt) return;
  sqlite3_reset(m_stmt);
  // A reset alone keeps the old bindings. Clearing them makes a forgotten parameter NULL rather
  // than the previous caller's value.
  sqlite3_clear_bindings(m_stmt);
  m_failed = false;
}

std::string SqliteDb::Statement::Text(int column) const {
  // The text is fetched before its byte count, so the count is for the UTF-8 form. Using it keeps
  // embedded zero bytes.
  const auto* text = sqlite3_column_text(m_stmt, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::optional<std::string> SqliteDb::Statement::OptionalText(int column) const {
  if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return std::nullopt;
  return Text(column);
}

std::int64_t SqliteDb::Statement::Int(int column) const {
  return sqlite3_column_int64(m_stmt, column);
}

SqliteDb::Transaction::Transaction(SqliteDb& db) : m_db(db) {
  // IMMEDIATE takes the write lock up front, so a read followed by a write cannot lose its turn to
  // another writer in between.
  m_open = db.Exec("BEGIN IMMEDIATE");
}

SqliteDb::Transaction::~Transaction() {
  if (m_open) m_db.Exec("ROLLBACK");
}

bool SqliteDb::Transaction::Commit() {
  if (!m_open) return false;
  // Cleared first so the destructor does not roll back again. A failed COMMIT can leave the
  // transaction open, hence the explicit rollback below.
  m_open = false;
  if (m_db.Exec("COMMIT")) return true;
  m_db.Exec("ROLLBACK");
  return false;
}

}  // namespace ringshot::services
