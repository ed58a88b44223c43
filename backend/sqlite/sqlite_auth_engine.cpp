/*
 * Stores users, their provider links and the one signed-in user id in SQLite tables, all reached
 * through a single connection. SqliteAuthStore opens the file, creates the tables and hands out
 * transactions; the engine's constructor gives that store to CoreAuthEngine. One mutex guards the
 * connection: a transaction keeps it for its whole life, SignedIn() and SetSignedIn() for one
 * call. A thread must therefore drop its transaction before it calls Begin(), SignedIn() or
 * SetSignedIn(), or it waits for itself. Failed writes are thrown as std::runtime_error with the
 * connection's last error.
 */
#include "backend/sqlite/sqlite_auth_engine.h"

#include <mutex>
#include <stdexcept>

#include "backend/auth_store.h"
#include "backend/sqlite/sqlite_db.h"
#include "platform/random_hex.h"

namespace ringshot::backend {
namespace {

// Two keys guard the links: the primary key gives an external account to one user at most, and
// auth_links_by_user lets a user have one account per provider. The CHECK on slot holds
// auth_signed_in to a single row. IF NOT EXISTS lets the whole text run at each open.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS auth_users ("
    "  user_id TEXT PRIMARY KEY, display_name TEXT NOT NULL, photo_url TEXT NOT NULL,"
    "  created_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS auth_links ("
    "  provider TEXT NOT NULL, external_id TEXT NOT NULL,"
    "  user_id TEXT NOT NULL REFERENCES auth_users(user_id),"
    "  PRIMARY KEY (provider, external_id)) WITHOUT ROWID;"
    "CREATE UNIQUE INDEX IF NOT EXISTS auth_links_by_user ON auth_links(user_id, provider);"
    "CREATE TABLE IF NOT EXISTS auth_signed_in ("
    "  slot INTEGER PRIMARY KEY CHECK (slot = 1), user_id TEXT NOT NULL);";

// One connection, taken in turn: a transaction holds it from Begin() until it is dropped.
class SqliteAuthTransaction : public AuthStoreTransaction {
 public:
  SqliteAuthTransaction(std::mutex& mutex, SqliteDb& db, bool write) : m_lock(mutex), m_db(db) {
    // A read gets the mutex but no SQL transaction, so each of its statements sees the file as it
    // is at that moment.
    if (!write) return;
    m_tx.emplace(db);
    if (!m_tx->Ok()) throw std::runtime_error(db.LastError());
  }

  std::optional<StoredAuthUser> User(const std::string& userId) override {
    auto& user = m_db.Cached("SELECT display_name, photo_url FROM auth_users WHERE user_id = ?1");
    user.Bind(1, userId);
    std::optional<StoredAuthUser> out;
    if (user.Step()) out = StoredAuthUser{user.Text(0), user.Text(1)};
    // Step() is false both for a missing row and for an error; asking Failed() keeps an error from
    // passing as "no such user".
    bool failed = user.Failed();
    user.Reset();
    if (failed) Fail();
    return out;
  }

  std::vector<std::string> Providers(const std::string& userId) override {
    auto& links =
        m_db.Cached("SELECT provider FROM auth_links WHERE user_id = ?1 ORDER BY provider");
    links.Bind(1, userId);
    std::vector<std::string> out;
    while (links.Step()) out.push_back(links.Text(0));
    links.Reset();
    return out;
  }

  bool InsertUser(const std::string& userId, std::int64_t createdAt) override {
    auto& insert = m_db.Cached(
        "INSERT OR IGNORE INTO auth_users (user_id, display_name, photo_url, created_at) "
        "VALUES (?1, '', '', ?2)");
    insert.Bind(1, userId).Bind(2, createdAt);
    if (!insert.Run()) Fail();
    // An id already present is ignored by the INSERT and changes no row, so false means the id was
    // taken and its row is as before.
    return m_db.Changes() == 1;
  }

  bool UpdateProfile(const std::string& userId, const std::optional<std::string>& displayName,
                     const std::optional<std::string>& photoUrl) override {
    // A NULL parameter keeps the column through COALESCE, while an empty string overwrites it.
    // SQLite counts a matched row as changed even if its values stay the same, so the result tells
    // whether the user exists.
    auto& update = m_db.Cached(
        "UPDATE auth_users SET display_name = COALESCE(?2, display_name),"
        " photo_url = COALESCE(?3, photo_url) WHERE user_id = ?1");
    update.Bind(1, userId);
    // SQLite keeps a statement's bindings over a reset, so an absent value is bound as NULL rather
    // than left to an earlier call's text.
    if (displayName)
      update.Bind(2, *displayName);
    else
      update.BindNull(2);
    if (photoUrl)
      update.Bind(3, *photoUrl);
    else
      update.BindNull(3);
    if (!update.Run()) Fail();
    return m_db.Changes() == 1;
  }

  // The one connection already runs one transaction at a time.
  void LockLink(const std::string&, const std::string&, const std::string&) override {}

  std::optional<std::string> LinkHolder(const std::string& provider,
                                        const std::string& externalId) override {
    auto& owner =
        m_db.Cached("SELECT user_id FROM auth_links WHERE provider = ?1 AND external_id = ?2");
    owner.Bind(1, provider).Bind(2, externalId);
    std::optional<std::string> holder;
    if (owner.Step()) holder = owner.Text(0);
    owner.Reset();
    return holder;
  }

  bool HasProvider(const std::string& userId, const std::string& provider) override {
    auto& mine =
        m_db.Cached("SELECT external_id FROM auth_links WHERE user_id = ?1 AND provider = ?2");
    mine.Bind(1, userId).Bind(2, provider);
    bool found = mine.Step();
    mine.Reset();
    return found;
  }

  void InsertLink(const std::string& provider, const std::string& externalId,
                  const std::string& userId) override {
    // There is no OR IGNORE here: a taken external account, or a second one of the same provider
    // for this user, breaks a unique key and throws. LinkHolder() and HasProvider() answer both
    // questions beforehand.
    auto& insert =
        m_db.Cached("INSERT INTO auth_links (provider, external_id, user_id) VALUES (?1, ?2, ?3)");
    insert.Bind(1, provider).Bind(2, externalId).Bind(3, userId);
    if (!insert.Run()) Fail();
  }

  void Commit() override {
    if (m_tx && !m_tx->Commit()) Fail();
  }

 private:
  [[noreturn]] void Fail() { throw std::runtime_error(m_db.LastError()); }

  // Members are destroyed in reverse order, so m_tx ends its transaction before m_lock lets the
  // next thread use the connection.
  std::lock_guard<std::mutex> m_lock;
  SqliteDb& m_db;
  std::optional<SqliteDb::Transaction> m_tx;
};

class SqliteAuthStore : public AuthStore {
 public:
  explicit SqliteAuthStore(const std::string& path) : m_db(std::make_unique<SqliteDb>(path)) {
    // A failure is kept as text for OpenError() instead of being thrown, and the schema is tried
    // only on a file that opened.
    if (!m_db->Ok())
      m_openError = "cannot open " + path + ": " + m_db->OpenError();
    else if (!m_db->ExecWaiting(kSchema))
      m_openError = "cannot set up the auth tables in " + path + ": " + m_db->LastError();
  }

  const std::string& OpenError() const override { return m_openError; }

  std::unique_ptr<AuthStoreTransaction> Begin(bool write) override {
    return std::make_unique<SqliteAuthTransaction>(m_mutex, *m_db, write);
  }

  std::optional<std::string> SignedIn() override {
    std::lock_guard lock(m_mutex);
    auto& read = m_db->Cached("SELECT user_id FROM auth_signed_in WHERE slot = 1");
    std::optional<std::string> id;
    if (read.Step()) id = read.Text(0);
    bool failed = read.Failed();
    read.Reset();
    if (failed) throw std::runtime_error(m_db->LastError());
    return id;
  }

  void SetSignedIn(const std::optional<std::string>& userId) override {
    std::lock_guard lock(m_mutex);
    bool done;
    if (!userId) {
      done = m_db->Cached("DELETE FROM auth_signed_in").Run();
    } else {
      // Slot 1 is replaced in place, so signing in a second user drops the first without a
      // separate delete.
      auto& write =
          m_db->Cached("INSERT OR REPLACE INTO auth_signed_in (slot, user_id) VALUES (1, ?1)");
      write.Bind(1, *userId);
      done = write.Run();
    }
    if (!done) throw std::runtime_error(m_db->LastError());
  }

 private:
  std::mutex m_mutex;
  std::unique_ptr<SqliteDb> m_db;
  std::string m_openError;
};

}  // namespace

SqliteAuthEngine::SqliteAuthEngine(const std::string& path,
                                   std::shared_ptr<SocialTokenVerifier> verifier)
    : CoreAuthEngine(std::make_unique<SqliteAuthStore>(path), std::move(verifier),
                     [](std::size_t bytes) { return platform::RandomHex(bytes); }) {}

}  // namespace ringshot::backend
