#pragma once
// The auth service's users on a SQLite file (the one the other services use): each user with
// its profile and its linked sign-in methods, and which user this installation has signed in.
// Social credentials are checked by the SocialTokenVerifier the backend uses. Synchronous and
// safe from any thread (one connection, taken in turn).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "services/auth_service.h"
#include "services/social_token_verifier.h"
#include "services/sqlite_db.h"

namespace ringshot::services {

template <class T>
struct AuthOutcome {
  std::optional<T> value;
  std::string error;  // set when value is empty
};

class SqliteAuthEngine {
 public:
  static constexpr std::size_t kMaxDisplayName = 256;  // bytes
  static constexpr std::size_t kMaxPhotoUrl = 2048;

  SqliteAuthEngine(const std::string& path, std::shared_ptr<SocialTokenVerifier> verifier);

  bool Ok() const { return m_openError.empty(); }
  const std::string& OpenError() const { return m_openError; }

  AuthOutcome<AuthUser> CreateAnonymous();
  AuthOutcome<AuthUser> Find(const std::string& userId);
  AuthOutcome<AuthUser> UpdateProfile(const std::string& userId, const UserProfile& profile);
  AuthOutcome<AuthUser> Link(const std::string& userId, const AuthCredential& credential);

  // The user this installation is signed in as, kept across launches; nullopt for nobody.
  std::optional<std::string> SignedIn();
  bool SetSignedIn(const std::optional<std::string>& userId);

 private:
  AuthOutcome<AuthUser> FindLocked(const std::string& userId);

  std::mutex m_mutex;
  std::unique_ptr<SqliteDb> m_db;
  std::shared_ptr<SocialTokenVerifier> m_verifier;
  std::string m_openError;
};

}  // namespace ringshot::services
