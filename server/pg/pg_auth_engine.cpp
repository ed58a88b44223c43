/*
 * Keeps auth users, their sign-in links and the signed-in user in PostgreSQL for CoreAuthEngine,
 * which holds the rules. PgAuthStore owns the connection pool and hands out a PgAuthTransaction
 * per Begin, which leases one connection and runs its calls in one database transaction. A change
 * lasts only if Commit is called; otherwise it is rolled back when the transaction object goes
 * away. Linking relies on LockLink being called before the holder is looked up and the link
 * inserted.
 */
#include "server/pg/pg_auth_engine.h"

#include "backend/auth_store.h"
#include "platform/random_hex.h"
#include "server/pg/pg_pool.h"
#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
namespace {
using backend::StoredAuthUser;

// NULL for nothing; the core checks the texts hold no control characters first.
const char* Optional(const std::optional<std::string>& text) {
  // The pointer refers into the caller's string, so it is good for as long as that string is
  // neither changed nor destroyed.
  return text ? text->c_str() : nullptr;
}

class PgAuthTransaction : public backend::AuthStoreTransaction {
 public:
  PgAuthTransaction(PgPool& pool, bool write) : m_db(pool.Acquire()) {
    if (write) {
      auto work = std::make_unique<pqxx::work>(*m_db);
      // Taken before the move; the pointer stays valid because moving a unique_ptr hands over
      // ownership and leaves the object in place.
      m_work = work.get();
      m_tx = std::move(work);
    } else {
      m_tx = std::make_unique<pqxx::read_transaction>(*m_db);
    }
  }

  std::optional<StoredAuthUser> User(const std::string& userId) override {
    auto user =
        m_tx->exec_params("SELECT display_name, photo_url FROM auth_users WHERE user_id = $1",
                          userId);
    if (user.empty()) return std::nullopt;
    // The conversions throw on NULL, which is why InsertUser writes empty texts for a user without
    // a name or photo.
    return StoredAuthUser{user[0][0].as<std::string>(), user[0][1].as<std::string>()};
  }

  std::vector<std::string> Providers(const std::string& userId) override {
    std::vector<std::string> out;
    for (const auto& row :
         m_tx->exec_params("SELECT provider FROM auth_links WHERE user_id = $1 ORDER BY provider",
                           userId)) {
      out.push_back(row[0].as<std::string>());
    }
    return out;
  }

  bool InsertUser(const std::string& userId, std::int64_t createdAt) override {
    // A clash returns false and leaves the transaction usable, where a plain insert would raise an
    // error and abort it.
    auto made = m_tx->exec_params(
        "INSERT INTO auth_users (user_id, display_name, photo_url, created_at) "
        "VALUES ($1, '', '', $2) ON CONFLICT DO NOTHING",
        userId, createdAt);
    return made.affected_rows() == 1;
  }

  bool UpdateProfile(const std::string& userId, const std::optional<std::string>& displayName,
                     const std::optional<std::string>& photoUrl) override {
    // A value that is not given arrives as NULL, and COALESCE then keeps the old one. An empty
    // text is a value and does replace it. The result is false when there is no such user.
    auto updated = m_tx->exec_params(
        "UPDATE auth_users SET display_name = COALESCE($2, display_name),"
        " photo_url = COALESCE($3, photo_url) WHERE user_id = $1",
        userId, Optional(displayName), Optional(photoUrl));
    return updated.affected_rows() == 1;
  }

  // Needs a transaction begun with `write`, since m_work is null in a reading one. It locks names
  // and not rows, so it also covers a credential that has no row in auth_links yet.
  void LockLink(const std::string& provider, const std::string& externalId,
                const std::string& userId) override {
    // The credential first, then the user: every link takes its locks in that order.
    LockName(*m_work, "auth-link\n" + provider + "\n" + externalId);
    LockName(*m_work, "auth-user\n" + userId);
  }

  std::optional<std::string> LinkHolder(const std::string& provider,
                                        const std::string& externalId) override {
    auto owner =
        m_tx->exec_params("SELECT user_id FROM auth_links WHERE provider = $1 AND external_id = $2",
                          provider, externalId);
    if (owner.empty()) return std::nullopt;
    return owner[0][0].as<std::string>();
  }

  bool HasProvider(const std::string& userId, const std::string& provider) override {
    return !m_tx->exec_params(
                    "SELECT external_id FROM auth_links WHERE user_id = $1 AND provider = $2",
                    userId, provider)
                .empty();
  }

  void InsertLink(const std::string& provider, const std::string& externalId,
                  const std::string& userId) override {
    // There is no ON CONFLICT here, so a link that clashes with a stored one throws and spoils the
    // transaction; look with LinkHolder first, under LockLink.
    m_tx->exec_params("INSERT INTO auth_links (provider, external_id, user_id) VALUES ($1, $2, $3)",
                      provider, externalId, userId);
  }

  void Commit() override { m_tx->commit(); }

 private:
  // Declared before m_tx so that it is destroyed after it: the transaction ends before its
  // connection is given back.
  PgPool::Lease m_db;
  std::unique_ptr<pqxx::transaction_base> m_tx;
  pqxx::work* m_work = nullptr;  // m_tx, when it writes
};

class PgAuthStore : public backend::AuthStore {
 public:
  PgAuthStore(std::string url, std::size_t connections)
      : m_pool(std::move(url), connections),
        m_openError(EnsureSchema(m_pool, kAuthSchema, "cannot set up the auth tables: ")) {}

  const std::string& OpenError() const override { return m_openError; }
  std::string Explain(const std::exception& error) const override { return Describe(error); }

  std::unique_ptr<backend::AuthStoreTransaction> Begin(bool write) override {
    return std::make_unique<PgAuthTransaction>(m_pool, write);
  }

  std::optional<std::string> SignedIn() override {
    auto db = m_pool.Acquire();
    pqxx::read_transaction tx(*db);
    auto row = tx.exec("SELECT user_id FROM auth_signed_in WHERE slot = 1");
    if (row.empty()) return std::nullopt;
    return row[0][0].as<std::string>();
  }

  void SetSignedIn(const std::optional<std::string>& userId) override {
    auto db = m_pool.Acquire();
    pqxx::work tx(*db);
    if (!userId) {
      // No row at all stands for nobody signed in, which SignedIn() returns as nullopt.
      tx.exec("DELETE FROM auth_signed_in");
    } else {
      // Slot 1 is the single row used, so a new sign-in replaces the one before it.
      tx.exec_params(
          "INSERT INTO auth_signed_in (slot, user_id) VALUES (1, $1) "
          "ON CONFLICT (slot) DO UPDATE SET user_id = excluded.user_id",
          *userId);
    }
    tx.commit();
  }

 private:
  // Must stay ahead of m_openError: members are initialised in the order declared, and setting up
  // the schema already uses the pool.
  PgPool m_pool;
  std::string m_openError;
};

}  // namespace

PgAuthEngine::PgAuthEngine(std::string url, std::shared_ptr<services::SocialTokenVerifier> verifier,
                           std::size_t connections)
    : CoreAuthEngine(std::make_unique<PgAuthStore>(std::move(url), connections),
                     std::move(verifier),
                     [](std::size_t bytes) { return platform::RandomHex(bytes); }) {}

}  // namespace ringshot::server::pg
