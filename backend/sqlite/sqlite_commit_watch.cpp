#include "backend/sqlite/sqlite_commit_watch.h"

#include <sqlite3.h>

#include <filesystem>

#include "backend/sqlite/sqlite_db.h"

namespace ringshot::backend {
namespace {
// SQLite maps the WAL index in pieces of this size; the header opens the first.
constexpr int kIndexPiece = 32768;

bool InWalMode(SqliteDb& db) {
  SqliteDb::Statement mode(db, "PRAGMA journal_mode");
  return mode.Step() && mode.Text(0) == "wal";
}
}  // namespace

std::unique_ptr<SqliteCommitWatch> SqliteCommitWatch::Open(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return nullptr;
  std::error_code ec;
  if (!std::filesystem::exists(path + "-shm", ec)) return nullptr;
  auto db = SqliteDb::OpenReadOnly(path);
  // A read brings in the WAL index (a file opened as immutable has none and is not in WAL mode).
  if (!db->Ok() || !InWalMode(*db)) return nullptr;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db->Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      !file || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap) {
    return nullptr;
  }
  void volatile* piece = nullptr;
  if (file->pMethods->xShmMap(file, 0, kIndexPiece, 0, &piece) != SQLITE_OK || !piece) {
    return nullptr;
  }
  return std::unique_ptr<SqliteCommitWatch>(
      new SqliteCommitWatch(std::move(db), const_cast<const void*>(piece)));
}

SqliteCommitWatch::SqliteCommitWatch(std::unique_ptr<SqliteDb> db, const void* header)
    : m_db(std::move(db)), m_header(static_cast<const std::uint32_t*>(header)) {}

SqliteCommitWatch::~SqliteCommitWatch() = default;

SqliteCommitWatch::Mark SqliteCommitWatch::Now() const {
  // The first of the header's two copies, the one a commit writes last. A read torn by a commit
  // under way differs from every earlier mark, or shows the header before that commit, which
  // has not returned to its writer yet.
  Mark mark;
  for (std::size_t i = 0; i < mark.size(); ++i) {
    mark[i] = __atomic_load_n(m_header + i, __ATOMIC_ACQUIRE);
  }
  return mark;
}

}  // namespace ringshot::backend
