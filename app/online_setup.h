#pragma once
// Makes the online identity components, configured for this game, and connects them to the
// screens they show or hide and to the local identity provider's pictures.
#include <memory>
#include <string>
#include <vector>

#include "app/screens.h"
#include "backend/picture_address.h"
#include "engine/world.h"

namespace ringshot {
class PlayFabAuthentication;
namespace platform {
class DeviceIdentity;
class HttpClient;
class SocialSdk;
}  // namespace platform
namespace services {
class AuthService;
class DocumentStore;
class GameBackend;
class IdentityProvider;
}  // namespace services
}  // namespace ringshot

namespace ringshot::app {

struct OnlineParts {
  services::GameBackend* backend = nullptr;
  services::DocumentStore* store = nullptr;
  platform::SocialSdk* social = nullptr;
  platform::DeviceIdentity* device = nullptr;
  std::shared_ptr<services::AuthService> auth;
  std::shared_ptr<services::IdentityProvider> provider;  // serves the pictures; may be null
  std::string titleId;
  platform::HttpClient* pictures =
      nullptr;  // fetches pictures a game server hands out; may be null
  // What `pictures` may fetch: pictures under the server's avatar folder, and any on these hosts.
  std::string pictureBase;
  std::vector<std::string> pictureHosts;
};

class OnlineSetup {
 public:
  // Where the local identity provider's pictures live. The address never leaves the machine: the
  // game answers it from the provider's own tables (.invalid never resolves anywhere).
  static constexpr const char* kPictureBase = services::kBuiltInPictureBase;
  static constexpr const char* kDefaultAvatarUrl =
      "https://identity.ringshot.invalid/picture/default?width=300&height=300";

  static PlayFabAuthentication& Build(engine::World& world, const Screens& screens,
                                      const OnlineParts& parts);
};

}  // namespace ringshot::app
