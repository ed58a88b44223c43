#pragma once
// The auth service's users on PostgreSQL, with the same rules and messages as the SQLite form.
// Social credentials are checked by the verifier the backend uses.
#include <memory>
#include <optional>
#include <string>

#include "backend/auth_engine.h"
#include "backend/social_token_verifier.h"
#include "server/pg/pg_pool.h"

namespace ringshot::server::pg {

class PgAuthEngine : public backend::AuthEngine {
 public:
  PgAuthEngine(std::string url, std::shared_ptr<services::SocialTokenVerifier> verifier,
               std::size_t connections = 2);

  bool Ok() const override { return m_openError.empty(); }
  const std::string& OpenError() const override { return m_openError; }

  backend::AuthOutcome<services::AuthUser> CreateAnonymous() override;
  backend::AuthOutcome<services::AuthUser> Find(const std::string& userId) override;
  backend::AuthOutcome<services::AuthUser> UpdateProfile(
      const std::string& userId, const services::UserProfile& profile) override;
  backend::AuthOutcome<services::AuthUser> Link(
      const std::string& userId, const services::AuthCredential& credential) override;

  std::optional<std::string> SignedIn() override;
  bool SetSignedIn(const std::optional<std::string>& userId) override;

 private:
  backend::AuthOutcome<services::AuthUser> FindIn(pqxx::transaction_base& tx,
                                                  const std::string& userId);

  PgPool m_pool;
  std::shared_ptr<services::SocialTokenVerifier> m_verifier;
  std::string m_openError;
};

}  // namespace ringshot::server::pg
