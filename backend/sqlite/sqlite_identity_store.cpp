/*
 * Keeps a signing key, accounts and shared links in one SQLite file behind the IdentityStore
 * interface. The constructor opens the file and sets up the tables, and keeps a failure as text
 * for OpenError, so check Ok before the first operation. The data methods each hold the one mutex
 * for their whole run, because they share a single connection together with its cached statements
 * and its change count. Those that take an error pointer write to it when the statement fails, and
 * report an ordinary miss or conflict through the return value alone.
 */
#include <sys/stat.h>

#include <mutex>

#include "backend/identity_store.h"
#include "backend/sqlite/sqlite_db.h"
#include "backend/sqlite/sqlite_pool.h"

namespace ringshot::backend {
namespace {

// The CHECK on the primary key limits identity_keys to a single row, which Key relies on. The
// UNIQUE name_key is what makes Insert turn down a second account with the same key.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS identity_keys ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1), secret TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS identity_accounts ("
    "  user_id TEXT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE,"
    "  created_at INTEGER NOT NULL, password_hash TEXT) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS identity_shares ("
    "  post_id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,"
    "  content_url TEXT NOT NULL, title TEXT NOT NULL, description TEXT NOT NULL,"
    "  picture_url TEXT NOT NULL, shared_at INTEGER NOT NULL);";

// Files from before passwords have no hash column yet; their accounts get NULL.
bool HasHashColumn(SqliteDb& db) {
  SqliteDb::Statement columns(
      db, "SELECT 1 FROM pragma_table_info('identity_accounts') WHERE name = 'password_hash'");
  return columns.Step();
}

// One connection, taken in turn.
class SqliteIdentityStore : public IdentityStore {
 public:
  explicit SqliteIdentityStore(const std::string& path) : m_db(std::make_unique<SqliteDb>(path)) {
    if (!m_db->Ok()) {
      m_openError = "cannot open " + path + ": " + m_db->OpenError();
      return;
    }
    if (path != ":memory:") ::chmod(path.c_str(), 0600);  // the file holds the signing key
    // Another process may add the column between the first check and the ALTER, which then fails
    // as a duplicate. The second check accepts that case, so setup fails only if the column is
    // still absent.
    if (!m_db->ExecWaiting(kSchema) ||
        (!HasHashColumn(*m_db) &&
         !m_db->ExecWaiting("ALTER TABLE identity_accounts ADD COLUMN password_hash TEXT") &&
         !HasHashColumn(*m_db))) {
      m_openError = "cannot set up the identity tables in " + path + ": " + m_db->LastError();
    }
  }

  // Also false when the connection opened but the tables could not be set up.
  bool Ok() const override { return m_db->Ok() && m_openError.empty(); }
  const std::string& OpenError() const override { return m_openError; }

  // Returns the stored secret, which is the candidate only if no row existed before. The insert
  // must run before the read: callers racing from several processes then all read back the row
  // that won. Returns an empty string on failure.
  std::string Key(const std::string& candidate, std::string* error) override {
    std::lock_guard lock(m_mutex);
    // Declared after the lock, so both statements are destroyed before the mutex is released.
    SqliteDb::Statement make(*m_db,
                             "INSERT OR IGNORE INTO identity_keys (id, secret) VALUES (1, ?1)");
    make.Bind(1, candidate);
    SqliteDb::Statement read(*m_db, "SELECT secret FROM identity_keys WHERE id = 1");
    if (!make.Run() || !read.Step()) {
      *error = m_db->LastError();
      return {};
    }
    return read.Text(0);
  }

  Found FindByNameKey(const std::string& nameKey, Account* account, std::string* error) override {
    std::lock_guard lock(m_mutex);
    // The coalesce gives an account without a password an empty hash, since the column may be
    // NULL.
    auto& find = m_db->Cached(
        "SELECT user_id, name, coalesce(password_hash, '') FROM identity_accounts WHERE name_key = ?1");
    find.Bind(1, nameKey);
    Found found = Found::No;
    if (find.Step()) {
      *account = {find.Text(0), find.Text(1), nameKey, find.Text(2)};
      found = Found::Yes;
    } else if (find.Failed()) {
      *error = m_db->LastError();
      found = Found::Failed;
    }
    // A SELECT left on its first row keeps its read transaction open, so the cached statement is
    // reset on every path, after the row or the error text has been taken.
    find.Reset();
    return found;
  }

  // An unknown id and a failed read both give an empty result.
  std::optional<std::string> NameOf(const std::string& userId) override {
    std::lock_guard lock(m_mutex);
    auto& find = m_db->Cached("SELECT name FROM identity_accounts WHERE user_id = ?1");
    find.Bind(1, userId);
    std::optional<std::string> name;
    if (find.Step()) name = find.Text(0);
    find.Reset();
    return name;
  }

  // True when the row was added, false when the user id or name key is already taken, and nullopt
  // when the statement failed.
  std::optional<bool> Insert(const Account& a, std::int64_t createdAt,
                             std::string* error) override {
    std::lock_guard lock(m_mutex);
    auto& insert = m_db->Cached(
        "INSERT OR IGNORE INTO identity_accounts (user_id, name, name_key, created_at, password_hash) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.Bind(1, a.userId).Bind(2, a.name).Bind(3, a.nameKey).Bind(4, createdAt).Bind(5, a.hash);
    if (!insert.Run()) {
      *error = m_db->LastError();
      return std::nullopt;
    }
    // An ignored insert still succeeds but changes 0 rows, so the count tells a new account from a
    // conflict. It must be read under the same lock, before another write replaces it.
    return m_db->Changes() == 1;
  }

  // Sets a hash only where none is stored. The NULL test is part of the UPDATE, so of two
  // concurrent calls for one account the first gets true and the second, matching 0 rows, gets
  // false. An unknown user id also gives false.
  std::optional<bool> SetFirstHash(const std::string& userId, const std::string& hash,
                                   std::string* error) override {
    std::lock_guard lock(m_mutex);
    auto& set = m_db->Cached(
        "UPDATE identity_accounts SET password_hash = ?1 WHERE user_id = ?2 AND password_hash IS NULL");
    set.Bind(1, hash).Bind(2, userId);
    if (!set.Run()) {
      *error = m_db->LastError();
      return std::nullopt;
    }
    return m_db->Changes() == 1;
  }

  std::vector<std::string> Names() override {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    // Sorted by the key that FindByNameKey matches on, not by the name returned.
    SqliteDb::Statement all(*m_db, "SELECT name FROM identity_accounts ORDER BY name_key");
    while (all.Step()) names.push_back(all.Text(0));
    return names;
  }

  std::optional<std::int64_t> AddShare(const std::string& userId, const SharedLink& link,
                                       std::int64_t sharedAt, std::string* error) override {
    std::lock_guard lock(m_mutex);
    auto& insert = m_db->Cached(
        "INSERT INTO identity_shares (user_id, content_url, title, description, picture_url, "
        "shared_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.Bind(1, userId)
        .Bind(2, link.contentUrl)
        .Bind(3, link.contentTitle)
        .Bind(4, link.contentDescription)
        .Bind(5, link.pictureUrl)
        .Bind(6, sharedAt);
    if (!insert.Run()) {
      *error = m_db->LastError();
      return std::nullopt;
    }
    // The rowid belongs to this connection's latest insert, so it is read before the lock is
    // released. As post_id is the INTEGER PRIMARY KEY, it is the new share's id.
    SqliteDb::Statement last(*m_db, "SELECT last_insert_rowid()");
    last.Step();
    return last.Int(0);
  }

 private:
  std::mutex m_mutex;
  std::unique_ptr<SqliteDb> m_db;
  std::string m_openError;
};

}  // namespace

std::unique_ptr<IdentityStore> MakeSqliteIdentityStore(const std::string& path) {
  return std::make_unique<SqliteIdentityStore>(path);
}

}  // namespace ringshot::backend
