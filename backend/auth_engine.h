#pragma once
// The auth service's users behind one interface (a SQLite file, PostgreSQL): each user with its
// profile and its linked sign-in methods, and which user this installation has signed in.
// Synchronous and safe from any thread.
#include <cstddef>
#include <optional>
#include <string>

#include "backend/auth_types.h"

namespace ringshot::backend {

template <class T>
struct AuthOutcome {
  std::optional<T> value;
  std::string error;  // set when value is empty
};

class AuthEngine {
 public:
  static constexpr std::size_t kMaxDisplayName = 256;  // bytes
  static constexpr std::size_t kMaxPhotoUrl = 2048;

  virtual ~AuthEngine() = default;

  virtual bool Ok() const = 0;
  virtual const std::string& OpenError() const = 0;

  virtual AuthOutcome<AuthUser> CreateAnonymous() = 0;
  virtual AuthOutcome<AuthUser> Find(const std::string& userId) = 0;
  virtual AuthOutcome<AuthUser> UpdateProfile(const std::string& userId,
                                              const UserProfile& profile) = 0;
  virtual AuthOutcome<AuthUser> Link(const std::string& userId,
                                     const AuthCredential& credential) = 0;

  // The user this installation is signed in as, kept across launches; nullopt for nobody.
  virtual std::optional<std::string> SignedIn() = 0;
  virtual bool SetSignedIn(const std::optional<std::string>& userId) = 0;
};

}  // namespace ringshot::backend
