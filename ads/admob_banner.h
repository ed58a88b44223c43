#pragma once
// The ad controller's face that the screens call: rewarded videos and interstitials, over the ad
// SDK layer of platform/ads. Until an ad network is wired in, the SDK never has a video ready.
#include <functional>
#include <memory>
#include <string>

#include "engine/component.h"
#include "platform/ads/ad_sdk.h"

namespace ringshot {

class AdmobBanner : public engine::Component {
 public:
  // The purpose of the rewarded video asked for last; it picks the slot an outcome answers.
  enum class WatchAdsType { Coins = 0, WatchAdsForContinue = 1, shop = 2 };

  static AdmobBanner* admob;  // the registered instance

  explicit AdmobBanner(platform::AdSdk& sdk);
  ~AdmobBanner() override;

  std::string YOUR_APP_KEY;  // configured
  WatchAdsType GameAds = WatchAdsType::Coins;
  std::function<void(bool)> pendingCallback;        // continue video
  std::function<void(bool)> pendingCallback_coins;  // coins video
  std::function<void(bool)> pendingCallback_store;  // store video

  bool isloaded();  // a rewarded video is ready
  void showrewarded(std::function<void(bool success)> callback);
  void showcoinsReward(std::function<void(bool success)> callback);
  void showshopReward(std::function<void(bool success)> callback);
  // Requests an interstitial and shows it at once when one is ready.
  void RequestInterstitial();

  // The SDK's reward and show-failed events: answer the slot GameAds names, then empty it.
  void RewardedVideoAdRewardedEvent();
  void RewardedVideoAdShowFailedEvent();

  void Awake() override;
  void OnDestroy() override;

 private:
  void Show(WatchAdsType type, std::function<void(bool)> callback);
  void Answer(bool value);
  std::function<void(bool)>& Slot(WatchAdsType type);

  platform::AdSdk& m_sdk;
  // Outcomes are queued to the main thread; this says whether the controller is still there.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace ringshot
