#pragma once
// The auth service's users on a SQLite file (the one the other services use): each user with
// its profile and its linked sign-in methods, and which user this installation has signed in.
// Social credentials are checked by the SocialTokenVerifier the backend uses. Synchronous and
// safe from any thread (one connection, taken in turn).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/auth_engine.h"
#include "backend/auth_types.h"
#include "backend/social_token_verifier.h"
#include "backend/sqlite/sqlite_db.h"
#include "backend/sqlite/sqlite_pool.h"

namespace ringshot::backend {

class SqliteAuthEngine : public AuthEngine {
 public:
  SqliteAuthEngine(const std::string& path, std::shared_ptr<SocialTokenVerifier> verifier);

  bool Ok() const override { return m_openError.empty(); }
  const std::string& OpenError() const override { return m_openError; }

  AuthOutcome<AuthUser> CreateAnonymous() override;
  AuthOutcome<AuthUser> Find(const std::string& userId) override;
  AuthOutcome<AuthUser> UpdateProfile(const std::string& userId,
                                      const UserProfile& profile) override;
  AuthOutcome<AuthUser> Link(const std::string& userId, const AuthCredential& credential) override;

  // The user this installation is signed in as, kept across launches; nullopt for nobody.
  std::optional<std::string> SignedIn() override;
  bool SetSignedIn(const std::optional<std::string>& userId) override;

 private:
  AuthOutcome<AuthUser> FindLocked(const std::string& userId);

  std::mutex m_mutex;
  std::unique_ptr<SqliteDb> m_db;
  std::shared_ptr<SocialTokenVerifier> m_verifier;
  std::string m_openError;
};

}  // namespace ringshot::backend
