/*
 * Stores one secret, the accounts and the shares in PostgreSQL behind the IdentityStore interface.
 * The constructor creates the tables, and its outcome decides whether later calls reach the
 * database at all. Each operation hands its SQL as a lambda to Run, which leases a connection,
 * commits the transaction and turns exceptions into the failure value the operation named.
 * Conflicts between instances are settled in the SQL, by unique keys and a conditional update, so
 * no lock or cache is kept here.
 */
#include "server/pg/pg_identity_store.h"

#include "server/pg/pg_pool.h"
#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
namespace {

using backend::IdentityStore;

class PgIdentityStore : public IdentityStore {
 public:
  // PgPool opens nothing when constructed, so an unreachable database first shows at Acquire,
  // inside the try; the object is still built, with m_openError set.
  PgIdentityStore(const std::string& url, std::size_t connections) : m_pool(url, connections) {
    try {
      auto db = m_pool.Acquire();
      EnsureSchema(*db, kIdentitySchema);
    } catch (const std::exception& e) {
      m_openError = "cannot set up the identity tables: " + Describe(e);
    }
  }

  bool Ok() const override { return m_openError.empty(); }
  const std::string& OpenError() const override { return m_openError; }

  std::string Key(const std::string& candidate, std::string* error) override {
    return Run<std::string>(error, {}, [&](pqxx::work& tx) {
      // The first candidate stored wins: a later insert conflicts on id 1 and does nothing, and
      // the SELECT returns the stored secret, so callers must use the result and not their
      // candidate.
      tx.exec_params("INSERT INTO identity_keys (id, secret) VALUES (1, $1) ON CONFLICT DO NOTHING",
                     candidate);
      return tx.exec("SELECT secret FROM identity_keys WHERE id = 1")[0][0].as<std::string>();
    });
  }

  Found FindByNameKey(const std::string& nameKey, Account* account, std::string* error) override {
    return Run<Found>(error, Found::Failed, [&](pqxx::work& tx) {
      auto row = tx.exec_params(
          "SELECT user_id, name, coalesce(password_hash, '') FROM identity_accounts WHERE name_key = $1",
          nameKey);
      // With no match *account is left untouched; after Failed it may already be filled, because
      // the commit follows this lambda.
      if (row.empty()) return Found::No;
      *account = {row[0][0].as<std::string>(), row[0][1].as<std::string>(), nameKey,
                  row[0][2].as<std::string>()};
      return Found::Yes;
    });
  }

  std::optional<std::string> NameOf(const std::string& userId) override {
    std::string ignored;
    return Run<std::optional<std::string>>(
        &ignored, std::nullopt, [&](pqxx::work& tx) -> std::optional<std::string> {
          auto row =
              tx.exec_params("SELECT name FROM identity_accounts WHERE user_id = $1", userId);
          if (row.empty()) return std::nullopt;
          return row[0][0].as<std::string>();
        });
  }

  std::optional<bool> Insert(const Account& a, std::int64_t createdAt,
                             std::string* error) override {
    return Run<std::optional<bool>>(
        error, std::nullopt, [&](pqxx::work& tx) -> std::optional<bool> {
          auto r = tx.exec_params(
              "INSERT INTO identity_accounts (user_id, name, name_key, created_at, password_hash) "
              "VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
              a.userId, a.name, a.nameKey, createdAt, a.hash);
          // Zero rows means the user_id or the name_key was taken: true is a new account, false a
          // conflict, nullopt a failed call.
          return r.affected_rows() == 1;
        });
  }

  std::optional<bool> SetFirstHash(const std::string& userId, const std::string& hash,
                                   std::string* error) override {
    return Run<
        std::optional<bool>>(error, std::nullopt, [&](pqxx::work& tx) -> std::optional<bool> {
      // The IS NULL test and the write are one statement, so of two concurrent first passwords one
      // updates the row and the other gets false, as does an unknown user.
      auto r = tx.exec_params(
          "UPDATE identity_accounts SET password_hash = $1 WHERE user_id = $2 AND password_hash IS NULL",
          hash, userId);
      return r.affected_rows() == 1;
    });
  }

  std::vector<std::string> Names() override {
    std::string ignored;
    return Run<std::vector<std::string>>(&ignored, {}, [&](pqxx::work& tx) {
      std::vector<std::string> names;
      for (const auto& row : tx.exec("SELECT name FROM identity_accounts ORDER BY name_key"))
        names.push_back(row[0].as<std::string>());
      return names;
    });
  }

  std::optional<std::int64_t> AddShare(const std::string& userId, const backend::SharedLink& link,
                                       std::int64_t sharedAt, std::string* error) override {
    return Run<std::optional<
        std::int64_t>>(error, std::nullopt, [&](pqxx::work& tx) -> std::optional<std::int64_t> {
      // The four link texts go to BYTEA columns, hence Bytes; RETURNING gives the generated
      // post_id without a second query.
      return tx
          .exec_params(
              "INSERT INTO identity_shares (user_id, content_url, title, description, picture_url, shared_at) "
              "VALUES ($1, $2, $3, $4, $5, $6) RETURNING post_id",
              userId, Bytes(link.contentUrl), Bytes(link.contentTitle),
              Bytes(link.contentDescription), Bytes(link.pictureUrl), sharedAt)[0][0]
          .as<std::int64_t>();
    });
  }

 private:
  // One transaction on a pooled connection; a failure gives `failed` with *error set.
  template <class T, class Fn>
  T Run(std::string* error, T failed, Fn fn) {
    if (!Ok()) {
      *error = m_openError;
      return failed;
    }
    try {
      auto db = m_pool.Acquire();
      // The transaction lives inside this inner try, so it is already destroyed when the handler
      // discards its connection, while the lease outside is still held.
      try {
        pqxx::work tx(*db);
        T out = fn(tx);
        // Committing before the return makes a failed commit yield `failed`, not `out`.
        tx.commit();
        return out;
      } catch (const pqxx::broken_connection&) {
        db.Discard();
        throw;
      }
    } catch (const std::exception& e) {
      *error = Describe(e);
      return failed;
    }
  }

  PgPool m_pool;
  std::string m_openError;
};

}  // namespace

std::unique_ptr<backend::IdentityStore> MakePgIdentityStore(const std::string& url,
                                                            std::size_t connections) {
  return std::make_unique<PgIdentityStore>(url, connections);
}

}  // namespace ringshot::server::pg
