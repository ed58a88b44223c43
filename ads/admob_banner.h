#pragma once
// The ad controller's face that the screens call: rewarded videos and interstitials, over the ad
// SDK layer of platform/ads. Each rewarded purpose keeps one pending answer.
#include <functional>
#include <memory>
#include <string>

#include "ads/interstitial_source.h"
#include "engine/component.h"
#include "engine/routine.h"
#include "platform/ads/ad_sdk.h"

namespace ringshot {

class AdmobBanner : public engine::Component, public InterstitialSource {
 public:
  // The purpose of the rewarded video asked for last; it picks the slot an outcome answers.
  enum class WatchAdsType { Coins = 0, WatchAdsForContinue = 1, shop = 2 };

  static thread_local AdmobBanner* admob;  // the registered instance

  explicit AdmobBanner(platform::AdSdk& sdk);
  ~AdmobBanner() override;

  std::string YOUR_APP_KEY;  // configured
  WatchAdsType GameAds = WatchAdsType::Coins;
  std::function<void(bool)> pendingCallback;        // continue video
  std::function<void(bool)> pendingCallback_coins;  // coins video
  std::function<void(bool)> pendingCallback_store;  // store video

  // What the start-up waits for, wired by the app: the consent question answered, and the
  // loading screen gone with the player's data loaded. Unset, the wait does not end.
  std::function<bool()> consentSetUp;
  std::function<bool()> playerDataReady;

  bool isloaded() const;  // a rewarded video is ready
  void showrewarded(std::function<void(bool success)> callback);
  void showcoinsReward(std::function<void(bool success)> callback);
  void showshopReward(std::function<void(bool success)> callback);
  // Requests an interstitial and shows it at once when one is ready.
  void RequestInterstitial() override;

  // The SDK's rewarded-video events.
  void RewardedVideoAdOpenedEvent();
  void RewardedVideoAdClickedEvent(const std::string& placement);
  void RewardedVideoAdClosedEvent();
  void RewardedVideoAvailabilityChangedEvent(bool available);
  void RewardedVideoAdStartedEvent();
  void RewardedVideoAdEndedEvent();
  // Answer the slot GameAds names, then empty it.
  void RewardedVideoAdRewardedEvent(const std::string& placement = {});
  void RewardedVideoAdShowFailedEvent(const std::string& error = {});

  // What the overlay shows and its close control.
  platform::AdOverlayState Overlay() const { return m_sdk.Overlay(); }
  void CloseAd() { m_sdk.CloseOverlay(); }

  int interstitialShown = 0;  // interstitials shown this session
  int rewardedShown = 0;      // rewarded videos asked for this session
  // The launch's interstitial has been asked for (once the player's data is ready): from here
  // on no start-up ad comes unless it is up now.
  bool startRequestMade = false;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  // The registered instance, and the interstitial source with it.
  void Register();
  void Leave();
  void Show(WatchAdsType type, std::function<void(bool)> callback);
  void Answer(bool value);
  void Dispatch(const platform::AdEvent& e);
  std::function<void(bool)>& Slot(WatchAdsType type);
  engine::Routine initialize();
  engine::Routine request();

  platform::AdSdk& m_sdk;
  // Events are queued to the main thread; this says whether the controller is still there.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace ringshot
