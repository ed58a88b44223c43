#pragma once
// The player's user at the auth service beside the document store: signed in anonymously after
// a social login, given a name and the default avatar, and linkable to the social login. Only
// log lines follow from these calls; their continuations run on the service's own threads.
#include <memory>
#include <string>

#include "engine/component.h"

namespace ringshot {

namespace services {
class AuthService;
}
namespace platform {
class SocialSdk;
}

class FirebaseAuth : public engine::Component {
 public:
  static FirebaseAuth* firebase;

  std::shared_ptr<services::AuthService> auth;
  platform::SocialSdk* social = nullptr;  // configured: supplies the current access token
  std::string defaultAvatarUrl;           // configured

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void facebooklogin(const std::string& name);
  void anonymouslogin(const std::string& name);
  void linkaccountfacebook();
  void updateavatar(const std::string& profilename, const std::string& url);
};

}  // namespace ringshot
