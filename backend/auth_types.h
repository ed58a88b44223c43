#pragma once
// The auth service's user as the game, the engines that keep users and the wire between them
// know it.
#include <optional>
#include <string>
#include <vector>

namespace ringshot::backend {

// The provider name of a Facebook credential.
inline constexpr const char* kFacebookProvider = "facebook.com";

struct AuthUser {
  std::string userId;
  std::string displayName;
  std::string photoUrl;
  bool isAnonymous = true;
  std::vector<std::string> providers;  // linked sign-in methods, e.g. "facebook.com"
};

// What a profile update changes; a field left empty keeps its value.
struct UserProfile {
  std::optional<std::string> displayName;
  std::optional<std::string> photoUrl;
};

struct AuthCredential {
  std::string provider;
  std::string accessToken;
};

}  // namespace ringshot::backend

namespace ringshot::services {
using ::ringshot::backend::AuthCredential;
using ::ringshot::backend::AuthUser;
using ::ringshot::backend::UserProfile;
}  // namespace ringshot::services
