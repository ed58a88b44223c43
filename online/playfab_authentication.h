#pragma once
// The player's account at the game backend: the guest sign-in on a new device, the automatic
// sign-in of a returning one, the social login and the link of a guest account to it, log-out,
// sharing, and the single-statistic update. It publishes who the player is through
// GlobalValues; its outcomes show only through the login panel, the loading screen, the
// player's name and picture, and the game closing itself after a link or a log-out.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/backend_types.h"
#include "backend/value.h"
#include "engine/component.h"
#include "engine/routine.h"
#include "platform/social/social_sdk.h"

namespace ringshot {

namespace platform {
class DeviceIdentity;
}
namespace services {
class DocumentStore;
class GameBackend;
}  // namespace services
namespace engine {
class UIText;
}

class PlayFabAuthentication : public engine::Component {
 public:
  static PlayFabAuthentication* playfabauth;

  static constexpr int PictureWidth = 300;
  static constexpr int PictureHeight = 300;

  // Shown when a sign-in fails; the retry control calls RetrySignIn.
  static constexpr const char* kSignInFailedMessage =
      "Could not sign in.\nCheck the connection and tap Retry.";
  // How long log-out waits for the backend to drop the device before closing anyway.
  static constexpr double kUnlinkWaitSeconds = 4;

  // Fetches an image by address; `done(error, bytes)` runs on the main thread.
  using ImageFetcher = std::function<void(const std::string& url,
                                          std::function<void(std::string, std::string)> done)>;

  // Configured when the game is assembled.
  engine::GameObject* loginPanel = nullptr;
  engine::GameObject* loadingScreen = nullptr;
  engine::GameObject* signInFailedNotice = nullptr;  // may be shared with the load-failed notice
  engine::UIText* signInFailedText = nullptr;
  bool inDev = false;
  std::string _playFabTitleId;
  std::string _contentUrl, _contentTitle, _contentDescription, _pictureUrl;
  std::string defaultAvatarUrl;
  services::GameBackend* backend = nullptr;
  platform::SocialSdk* social = nullptr;
  platform::DeviceIdentity* device = nullptr;
  ImageFetcher fetchImage;
  std::function<void()> clearCache;           // the cache of downloaded content, cleared on log-out
  std::function<std::int32_t()> guestNumber;  // draws the guest digits; uniform by default

  const std::string& PlayFabTitleId() const { return _playFabTitleId; }

  std::string urlid;
  // Why the last social login was turned down (the dialog opens again with it); the dialog
  // clears it once shown.
  std::string loginNotice;
  static constexpr const char* kAlreadyLinkedNotice =
      "That account is already linked to another player. Try another name.";
  const std::string& PlayFabUserId() const { return m_playFabUserId; }
  bool IsLoggedOnPlayFab() const { return m_isLoggedOnPlayFab; }
  bool IsLoggedOnPhoton() const { return false; }
  bool IsLoggedOnFacebook() const { return m_isLoggedOnFacebook; }
  const std::string& FacebookUserId() const { return m_facebookUserId; }
  const std::string& FacebookUserName() const { return m_facebookUserName; }
  const std::optional<platform::SocialImage>& FacebookUserPictureSprite() const {
    return m_picture;
  }
  services::DocumentStore* db = nullptr;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  // The launch decision Start makes; the host may make it before the first frame instead
  // (it runs once either way).
  void Launch();

  // Account and sign-in.
  void LoginWithDeviceID();
  void LogOnPlayFab();
  void PlayFabLoginSuccessCallback(const services::LoginResult& result);
  void SetLoggedInfo();
  void UpdatePlayFabDisplayUserName(bool check);
  engine::Routine DownloadImage();
  void PlayFabErrorCallback(const services::BackendError* error);
  bool ValidateResult(const platform::SocialAnswer& result);
  // After a failed sign-in: the notice goes and the launch sign-in runs again.
  void RetrySignIn();
  bool SignInFailed() const { return m_signInFailed; }

  // The error report's text, as PlayFabErrorCallback logs it.
  static std::string ErrorReport(const services::BackendError* error);
  // The answer's dictionary as JSON with every token, key and secret hidden.
  static std::string RedactedJson(const nlohmann::json& result);

  // Social.
  using SocialAnswerCallback = std::function<void(const platform::SocialAnswer*)>;
  void LoginWithFacebook();
  void LinkFacebookCall();
  void LogOnFacebook(SocialAnswerCallback successCallback, SocialAnswerCallback errorCallback);
  void LinkFBPlayfabAPI();
  void GetFacebookUserName(const std::string& id, SocialAnswerCallback successCallback,
                           SocialAnswerCallback errorCallback);
  void GetFacebookUserPicture(const std::string& id, int width, int height,
                              SocialAnswerCallback successCallback,
                              SocialAnswerCallback errorCallback);
  void GetFacebookUserPictureFromUrl(const std::string& id, int width, int height,
                                     SocialAnswerCallback successCallback,
                                     SocialAnswerCallback errorCallback);
  engine::Routine GetTextureFromGraphResult(nlohmann::json result);
  void LogOutFacebook();
  void ShareOnFacebook(SocialAnswerCallback successCallback, SocialAnswerCallback errorCallback);

  // Statistics.
  void UpdateStat(const std::string& statisticName, std::int32_t value,
                  std::function<void(const services::EmptyResult&)> successCallback = {});

  // Leaderboards: one page of a statistic's board, global or over the player's friends.
  void GetLeaderboard(const std::string& statisticName, bool friendsOnly,
                      std::int32_t maxResultsCount,
                      std::function<void(const services::LeaderboardResult&)> successCallback,
                      std::int32_t startPosition);

 private:
  enum class Step { Pending, Done, Failed };

  void ShowLoading(bool shown);
  void HideLoginPanel();
  void AutomaticSignIn();
  void OnAutomaticSignIn(const services::LoginResult& result);
  void OnSignInError(const services::BackendError& error);
  void OnGuestSignIn(const services::LoginResult& result);
  void SetGuestName(int attemptsLeft);
  std::string PlayerDocId() const;
  void StartDocumentMove();
  void NameBackAfterFailedMove();
  void CheckSameAccount(std::uint64_t generation);
  // Ends the social login it was given (the player stays who they were) and opens the login
  // dialog again with `notice`.
  void RefuseSocialLogin(const std::string& notice);
  void RequestPictures();
  void Close();
  engine::Routine NameRoutine(std::uint64_t generation);
  engine::Routine PictureRoutine();
  engine::Routine CloseAfterMove();
  engine::Routine LogOutRoutine();
  engine::Routine WaitForName(std::function<void()> then);

  std::string m_playFabUserId;
  bool m_isLoggedOnPlayFab = false;
  bool m_isLoggedOnFacebook = false;
  std::string m_facebookUserId;
  std::string m_facebookUserName;
  std::optional<platform::SocialImage> m_picture;
  bool m_signInFailed = false;
  bool m_launched = false;
  std::uint64_t m_downloadsAsked = 0;
  std::uint64_t m_downloadsAnswered = 0;

  // One social login: each one counts up, so the answers of one turned down are dropped.
  std::uint64_t m_loginGeneration = 0;
  // Linking a guest account: the backend links, then takes the social name, and only then the
  // record moves to it, so the two names never disagree.
  bool m_linking = false;
  Step m_linkStep = Step::Done;
  Step m_moveStep = Step::Done;
  // A social login on an account that is already signed in: whether it is this account's own.
  Step m_accountStep = Step::Done;
  std::string m_guestName;  // the name the record had before the move
  bool m_unlinkAnswered = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace ringshot
