/*
 * Signs the player in anonymously and then sends the name and avatar for the new user; linking and
 * later profile changes are separate calls on the same service. Results reach only the
 * continuations, which write them to the log. The static `firebase` points at the first component
 * to awake until that one is destroyed.
 */
#include "online/firebase_auth.h"

#include "engine/log.h"
#include "platform/social/social_sdk.h"
#include "services/auth_service.h"

namespace ringshot {

namespace {
// What a profile update ended as, in the log.
void LogProfileUpdate(const services::PendingResult<void>& u) {
  if (u.IsCancelled())
    engine::Log::Error("UpdateUserProfileAsync was canceled: " + u.Error());
  else if (u.IsFaulted())
    engine::Log::Error("UpdateUserProfileAsync encountered an error: " + u.Error());
  else
    engine::Log::Debug("User profile updated successfully.");
}
}  // namespace

FirebaseAuth* FirebaseAuth::firebase = nullptr;

void FirebaseAuth::Awake() {
  // The first component keeps the place; a later one does not replace it.
  if (!firebase) firebase = this;
}

void FirebaseAuth::Start() {
  if (!auth) auth = services::AuthService::DefaultInstance();
}

void FirebaseAuth::OnDestroy() {
  // Destroying a later duplicate must not clear the pointer to the first.
  if (firebase == this) firebase = nullptr;
}

void FirebaseAuth::facebooklogin(const std::string& name) {
  // Also fetched here, so that a login arriving before Start still finds the service.
  if (!auth) auth = services::AuthService::DefaultInstance();
  // A user who is already signed in is kept, and `name` is not applied to them.
  if (!auth || auth->CurrentUser()) return;
  anonymouslogin(name);
}

void FirebaseAuth::anonymouslogin(const std::string& name) {
  if (!auth) return;
  // The continuations hold the service, not this component: they may outlive it.
  std::shared_ptr<services::AuthService> service = auth;
  // Copied now, because the continuation must not read members of a component that may be gone.
  std::string avatar = defaultAvatarUrl;
  auth->SignInAnonymously().ContinueWith(
      [service, name, avatar](const services::PendingResult<services::AuthUser>& r) {
        if (r.IsCancelled()) {
          engine::Log::Error("SignInAnonymouslyAsync was canceled.");
          return;
        }
        if (r.IsFaulted()) {
          engine::Log::Error("SignInAnonymouslyAsync encountered an error: " + r.Error());
          return;
        }
        services::UserProfile profile;
        profile.displayName = name;
        profile.photoUrl = avatar;
        auto update = service->UpdateUserProfile(profile);
        // The update has only been started, so the name logged is whatever the service holds at
        // this moment.
        auto user = service->CurrentUser();
        engine::Log::Debug(
            "User signed in successfully: " + (user ? user->displayName : std::string()) + " (" +
            (user ? user->userId : std::string()) + ")");
        update.ContinueWith(LogProfileUpdate);
      });
}

void FirebaseAuth::linkaccountfacebook() {
  if (!auth) return;
  std::string token;
  if (social) {
    if (auto current = social->CurrentAccessToken()) token = current->tokenString;
  }
  auth->LinkWithCredential(services::AuthService::FacebookCredential(token))
      .ContinueWith([](const services::PendingResult<services::AuthUser>& r) {
        if (!r.IsSucceeded()) {
          engine::Log::Error("singin encountered error" + r.Error());
          return;
        }
        engine::Log::Debug(r.Value().displayName);
      });
}

void FirebaseAuth::updateavatar(const std::string& profilename, const std::string& url) {
  if (!auth) return;
  services::UserProfile profile;
  profile.displayName = profilename;
  profile.photoUrl = url;
  auth->UpdateUserProfile(profile).ContinueWith(LogProfileUpdate);
}

}  // namespace ringshot
