#include "app/online_setup.h"

#include <charconv>

#include "kit/widget_factory.h"
#include "online/firebase_auth.h"
#include "online/playfab_authentication.h"
#include "services/avatar_picture.h"
#include "services/identity_provider.h"

namespace ringshot::app {

namespace {

constexpr std::string_view kPictureBase = OnlineSetup::kPictureBase;

int QueryInt(std::string_view query, std::string_view key, int fallback) {
  std::size_t at = query.find(std::string(key) + "=");
  if (at == std::string_view::npos) return fallback;
  std::string_view rest = query.substr(at + key.size() + 1);
  int value = fallback;
  std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return value;
}

// The provider's picture addresses, answered from its own tables; the default avatar is drawn
// for no account in particular.
PlayFabAuthentication::ImageFetcher PictureFetcher(engine::World& world,
                                                  std::shared_ptr<services::IdentityProvider> provider) {
  engine::MainThreadQueue* queue = &world.mainThread();
  return [queue, provider](const std::string& url, std::function<void(std::string, std::string)> done) {
    std::string error;
    std::string bytes;
    std::string_view rest(url);
    if (rest.substr(0, kPictureBase.size()) != kPictureBase) {
      error = "DownloadImage => unknown address " + url;
    } else {
      rest.remove_prefix(kPictureBase.size());
      std::string_view id = rest.substr(0, rest.find('?'));
      std::string_view query = rest.find('?') == std::string_view::npos ? "" : rest.substr(rest.find('?') + 1);
      int width = QueryInt(query, "width", 300);
      int height = QueryInt(query, "height", 300);
      if (id == "default") {
        bytes = services::AvatarPicture::Png("default", "Guest", width, height);
      } else if (auto png = provider ? provider->PicturePng(std::string(id), width, height) : std::nullopt) {
        bytes = *png;
      } else {
        error = "DownloadImage => HTTP/1.1 404 Not Found";
      }
    }
    queue->Post([done, error, bytes] { done(error, bytes); });
  };
}

}  // namespace

PlayFabAuthentication& OnlineSetup::Build(engine::World& world, const Screens& s, const OnlineParts& parts) {
  engine::GameObject& holder = world.CreateObject("PlayFabAuthentication");
  FirebaseAuth& firebase = holder.AddComponent<FirebaseAuth>();
  firebase.auth = parts.auth;
  firebase.social = parts.social;
  firebase.defaultAvatarUrl = kDefaultAvatarUrl;

  PlayFabAuthentication& a = holder.AddComponent<PlayFabAuthentication>();
  a.backend = parts.backend;
  a.db = parts.store;
  a.social = parts.social;
  a.device = parts.device;
  a._playFabTitleId = parts.titleId;
  a.defaultAvatarUrl = kDefaultAvatarUrl;
  a._contentUrl = "https://example.com/ringshot";
  a._contentTitle = "ringshot";
  a._contentDescription = "One touch, one ring at a time. Can you beat my score?";
  a._pictureUrl = "https://example.com/ringshot/icon.png";
  a.loadingScreen = s.loading;
  a.loginPanel = s.login;
  a.signInFailedNotice = s.loadFailed;
  a.signInFailedText = s.loadFailedText;
  a.fetchImage = PictureFetcher(world, parts.provider);
  // The load-failed notice doubles as the sign-in's: its retry signs in again when that failed.
  if (s.loadFailed) {
    widgets::OnClick(*s.loadFailed, "LoadRetryButton", [] {
      if (PlayFabAuthentication::playfabauth) PlayFabAuthentication::playfabauth->RetrySignIn();
    });
  }
  return a;
}

}  // namespace ringshot::app
