#include "backend/sqlite/sqlite_db.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

namespace ringshot::backend {
namespace {
bool IsLockError(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// `path` as a file: URI with `query`; everything but plain characters is percent-encoded, so a
// name holding '?', '#' or '%' still names the same file.
std::string FileUri(const std::string& path, const char* query) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?" + query;
}

// True when this process may not create files next to `path` (SQLite's -wal and -shm files).
bool DirectoryIsReadOnly(const std::string& path) {
  auto dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  return ::access(dir.c_str(), W_OK) != 0;
}
}  // namespace

bool SqliteDb::OpenWith(const std::string& name, int flags) {
  if (sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
    m_openError = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    return false;
  }
  // First of all, so that nothing below fails at once on another connection's lock.
  sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
  return true;
}

void SqliteDb::Fail() {
  m_openError = LastError();
  m_cache.clear();
  sqlite3_close(m_db);
  m_db = nullptr;
}

SqliteDb::SqliteDb(const std::string& path, int busyTimeoutMs, bool create)
    : m_path(path), m_busyTimeoutMs(busyTimeoutMs) {
  if (!OpenWith(path,
                SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX)) {
    if (!create) {
      std::error_code ec;
      m_missingFile = !std::filesystem::exists(path, ec) && !ec;
      if (m_missingFile) m_openError = "the store file " + path + " is gone";
    }
    return;
  }
  // A WAL that grew under a burst is cut back to this once a checkpoint lets it start over, so
  // the file does not keep its longest length for good.
  if (!Exec("PRAGMA synchronous=NORMAL") || !Exec("PRAGMA foreign_keys=ON") ||
      !Exec("PRAGMA journal_size_limit=67108864") || !ExecWaiting("PRAGMA journal_mode=WAL")) {
    Fail();
  }
}

SqliteDb::SqliteDb(const std::string& path, int busyTimeoutMs, ReadOnlyTag)
    : m_path(path), m_busyTimeoutMs(busyTimeoutMs), m_readOnly(true) {
  if (!OpenWith(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) {
    std::error_code ec;
    m_missingFile = !std::filesystem::exists(path, ec) && !ec;
    return;
  }
  // Reading the header now brings out a WAL file whose shared memory cannot be opened.
  if (Exec("PRAGMA schema_version")) return;
  const int rc = sqlite3_errcode(m_db) & 0xff;
  const bool cannotOpenShm = rc == SQLITE_CANTOPEN || rc == SQLITE_READONLY;
  std::error_code ec;
  if (cannotOpenShm && !std::filesystem::exists(path + "-wal", ec) && DirectoryIsReadOnly(path)) {
    sqlite3_close(m_db);
    m_db = nullptr;
    if (!OpenWith(FileUri(path, "immutable=1"),
                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX)) {
      return;
    }
    if (Exec("PRAGMA schema_version")) return;
  }
  Fail();
}

std::unique_ptr<SqliteDb> SqliteDb::OpenReadOnly(const std::string& path, int busyTimeoutMs) {
  return std::unique_ptr<SqliteDb>(new SqliteDb(path, busyTimeoutMs, ReadOnlyTag{}));
}

SqliteDb::~SqliteDb() {
  m_cache.clear();  // statements go before their connection
  if (m_db) sqlite3_close(m_db);
}

SqliteDb::Statement& SqliteDb::Cached(const char* sql) {
  auto& slot = m_cache[sql];
  if (!slot || !slot->Ok()) {
    slot = std::make_unique<Statement>(*this, sql);
  } else {
    slot->Reset();
  }
  return *slot;
}

std::string SqliteDb::LastError() const {
  if (!m_heldError.empty()) return m_heldError;
  return m_db ? sqlite3_errmsg(m_db) : m_openError;
}

int SqliteDb::LastErrorCode() const {
  if (!m_heldError.empty()) return m_heldCode;
  return m_db ? (sqlite3_errcode(m_db) & 0xff) : SQLITE_CANTOPEN;
}

void SqliteDb::Hold(int code, std::string message) {
  m_heldCode = code;
  m_heldError = std::move(message);
}

bool SqliteDb::FileMoved() {
  if (!m_db) return false;
  int moved = 0;
  if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved) {
    return false;
  }
  Hold(SQLITE_CANTOPEN, "the store file " + m_path + " was removed or replaced while in use");
  // Every later write fails the same way; the operator hears of it once.
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::cerr << "ringshot: the store file " << m_path
              << " was removed or replaced while in use; nothing more can be stored until "
                 "restarted\n";
  }
  return true;
}

bool SqliteDb::Exec(const char* sql) {
  if (!m_db) return false;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  m_heldError.clear();
  return false;
}

bool SqliteDb::ExecWaiting(const char* sql) {
  if (!m_db) return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_busyTimeoutMs);
  // Jittered back-off, so two processes that collided do not retry in step.
  std::minstd_rand jitter(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
  int pauseMicros = 500;
  for (;;) {
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    if (!IsLockError(rc) || Clock::now() >= deadline) {
      m_heldError.clear();
      return false;
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(pauseMicros / 2 + jitter() % pauseMicros));
    pauseMicros = std::min(pauseMicros * 2, 20000);
  }
}

void SqliteDb::DeferCheckpoints(bool defer) {
  if (!m_db) return;
  if (!defer) {
    sqlite3_wal_autocheckpoint(m_db, 1000);  // SQLite's default
    return;
  }
  // The WAL hook is also what runs SQLite's automatic checkpoint, so ours replaces it.
  sqlite3_wal_hook(
      m_db,
      [](void* self, sqlite3*, const char*, int frames) {
        static_cast<SqliteDb*>(self)->m_walFrames = frames;
        return SQLITE_OK;
      },
      this);
}

bool SqliteDb::CheckpointWal(Checkpoint mode) {
  if (!m_db) return false;
  int frames = 0, copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr,
                                           mode == Checkpoint::Restart ? SQLITE_CHECKPOINT_RESTART
                                                                       : SQLITE_CHECKPOINT_PASSIVE,
                                           &frames, &copied);
  return rc == SQLITE_OK && copied == frames;
}

int SqliteDb::Changes() const { return m_db ? sqlite3_changes(m_db) : 0; }

SqliteDb::Statement::Statement(SqliteDb& db, const char* sql) : m_db(db) {
  if (!db.m_db || sqlite3_prepare_v2(db.m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
    m_stmt = nullptr;
    m_failed = true;
    db.m_heldError.clear();
  }
}

SqliteDb::Statement::~Statement() { sqlite3_finalize(m_stmt); }

SqliteDb::Statement& SqliteDb::Statement::Bind(int index, std::string_view text) {
  if (m_stmt && sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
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
  if (!m_stmt || m_failed) return false;
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) {
    m_failed = true;
    m_db.m_heldError.clear();  // this failure's own reason is the one to report
  }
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
  sqlite3_clear_bindings(m_stmt);
  m_failed = false;
}

std::string SqliteDb::Statement::Text(int column) const { return std::string(TextView(column)); }

std::string_view SqliteDb::Statement::TextView(int column) const {
  const auto* text = sqlite3_column_text(m_stmt, column);
  if (!text) return {};
  return std::string_view(reinterpret_cast<const char*>(text),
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
  db.m_heldError.clear();
  m_open = db.Exec("BEGIN IMMEDIATE");
}

SqliteDb::Transaction::~Transaction() {
  if (!m_open) return;
  // A failed statement may have ended the transaction already (SQLite rolls back by itself on
  // a full disk, for one); its reason stays the one reported.
  std::string why = m_db.LastError();
  int code = m_db.LastErrorCode();
  if (sqlite3_get_autocommit(m_db.m_db) == 0) m_db.Exec("ROLLBACK");
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
    m_db.Hold(code, std::move(why));
}

bool SqliteDb::Transaction::Commit() {
  if (!m_open) return false;
  m_open = false;
  if (m_db.Exec("COMMIT")) {
    // Committed into a file nobody can open any more: as good as lost.
    return !m_db.FileMoved();
  }
  std::string why = m_db.LastError();
  int code = m_db.LastErrorCode();
  if (sqlite3_get_autocommit(m_db.m_db) == 0) m_db.Exec("ROLLBACK");
  m_db.Hold(code, std::move(why));
  return false;
}

}  // namespace ringshot::backend
