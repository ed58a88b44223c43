#pragma once
// The local identity provider as the desktop social SDK sees it: social accounts by name, access
// tokens, profiles, pictures and shares. The embedded services implement it (and a server may);
// the SDK never knows which. Callbacks may run on any thread; the SDK moves the answers to the
// main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/social/social_sdk.h"

namespace ringshot::platform {

// Why a sign-in was refused: the name or password breaks the rules, the password does not
// match the account's, too many failed tries (wait retryAfterSeconds), or the provider failed.
enum class SignInRefusal { None, BadInput, WrongPassword, TooManyAttempts, Unavailable };

struct SocialSignIn {
  std::string error;  // empty on success; otherwise words for the player
  SignInRefusal refusal = SignInRefusal::None;
  int retryAfterSeconds = 0;
  std::string userId;
  std::string name;
  std::string accessToken;
  std::int64_t expiresAt = 0;
};

struct SocialProfileAnswer {
  std::string error;
  std::string userId;
  std::string name;
};

struct SocialPictureAnswer {
  std::string error;
  std::string url;  // where the same picture is served
  int width = 0;
  int height = 0;
  std::string png;  // the picture's bytes (empty when only the address was asked for)
};

struct SocialShareAnswer {
  std::string error;
  std::string postId;
};

class SocialIdentityService {
 public:
  virtual ~SocialIdentityService() = default;

  // Signs in as the account called `name` with its password (a new name makes the account with
  // that password) and issues an access token for it.
  virtual void SignIn(const std::string& name, const std::string& password,
                      std::function<void(SocialSignIn)> done) = 0;
  virtual void AccountNames(std::function<void(std::vector<std::string>)> done) = 0;
  // `userId` "me" means the token's own account.
  virtual void Profile(const std::string& accessToken, const std::string& userId,
                       std::function<void(SocialProfileAnswer)> done) = 0;
  virtual void Picture(const std::string& accessToken, const std::string& userId, int width,
                       int height, bool withBytes,
                       std::function<void(SocialPictureAnswer)> done) = 0;
  virtual void Share(const std::string& accessToken, const ShareLinkRequest& link,
                     std::function<void(SocialShareAnswer)> done) = 0;
  // Blocks until every call made so far has answered. Tests and shutdown only.
  virtual void WaitIdle() = 0;
};

}  // namespace ringshot::platform
