#pragma once
// The auth service that accompanies the document store: a current user (or none) with a user id,
// a display name and a photo address; anonymous sign-in, profile update, and linking a social
// credential to the current user. Calls answer with pending results; their plain continuations
// run on the thread that finished the work.
//
// It lives beside the document store rather than in platform/ because its answers are the
// store's pending results.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/auth_types.h"
#include "services/pending_result.h"

namespace ringshot::services {

// What a call that needs a signed-in user answers without one.
inline constexpr const char* kNobodySignedIn = "No user is signed in.";

class AuthService {
 public:
  static constexpr const char* kFacebookProvider = backend::kFacebookProvider;

  virtual ~AuthService() = default;

  // Makes a new anonymous user and signs it in (the user signed in before is signed out).
  virtual PendingResult<AuthUser> SignInAnonymously() = 0;
  // The signed-in user as it stands now; safe from any thread.
  virtual std::optional<AuthUser> CurrentUser() const = 0;
  // Changes the current user's profile; faults when nobody is signed in.
  virtual PendingResult<void> UpdateUserProfile(const UserProfile& profile) = 0;
  // Links the credential to the current user, who keeps its user id; gives the linked user.
  virtual PendingResult<AuthUser> LinkWithCredential(const AuthCredential& credential) = 0;
  virtual void SignOut() = 0;
  // Blocks until every call so far has finished and its plain continuations have run.
  virtual void WaitIdle() = 0;

  static AuthCredential FacebookCredential(const std::string& accessToken) {
    return {kFacebookProvider, accessToken};
  }

  // The service every component fetches once; the app installs it.
  static std::shared_ptr<AuthService> DefaultInstance();
  static void SetDefaultInstance(std::shared_ptr<AuthService> service);
};

}  // namespace ringshot::services
