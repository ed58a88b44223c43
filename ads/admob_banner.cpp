#include "ads/admob_banner.h"

#include "engine/log.h"
#include "engine/world.h"

namespace ringshot {

AdmobBanner* AdmobBanner::admob = nullptr;

AdmobBanner::AdmobBanner(platform::AdSdk& sdk) : m_sdk(sdk) {}

AdmobBanner::~AdmobBanner() {
  *m_alive = false;
  if (admob == this) admob = nullptr;
}

void AdmobBanner::Awake() {
  if (!admob) admob = this;
}

void AdmobBanner::OnDestroy() {
  *m_alive = false;
  if (admob == this) admob = nullptr;
}

bool AdmobBanner::isloaded() { return m_sdk.RewardedReady(); }

void AdmobBanner::showrewarded(std::function<void(bool)> callback) {
  Show(WatchAdsType::WatchAdsForContinue, std::move(callback));
}

void AdmobBanner::showcoinsReward(std::function<void(bool)> callback) {
  Show(WatchAdsType::Coins, std::move(callback));
}

void AdmobBanner::showshopReward(std::function<void(bool)> callback) {
  Show(WatchAdsType::shop, std::move(callback));
}

void AdmobBanner::Show(WatchAdsType type, std::function<void(bool)> callback) {
  GameAds = type;
  std::weak_ptr<bool> alive = m_alive;
  engine::World* w = &world();
  // An SDK may answer inside the call; the answer is always handled in a later step on the main
  // thread, after the callback below has been stored.
  m_sdk.ShowRewarded([this, alive, w](bool rewarded) {
    w->mainThread().Post([this, alive, rewarded] {
      auto live = alive.lock();
      if (!live || !*live) return;
      if (rewarded)
        RewardedVideoAdRewardedEvent();
      else
        RewardedVideoAdShowFailedEvent();
    });
  });
  Slot(type) = std::move(callback);
}

std::function<void(bool)>& AdmobBanner::Slot(WatchAdsType type) {
  switch (type) {
    case WatchAdsType::WatchAdsForContinue: return pendingCallback;
    case WatchAdsType::shop: return pendingCallback_store;
    case WatchAdsType::Coins: break;
  }
  return pendingCallback_coins;
}

void AdmobBanner::Answer(bool value) {
  auto& slot = Slot(GameAds);
  auto callback = std::move(slot);
  slot = {};
  if (callback) callback(value);
}

void AdmobBanner::RewardedVideoAdRewardedEvent() { Answer(true); }

void AdmobBanner::RewardedVideoAdShowFailedEvent() {
  engine::Log::Debug("RewardedVideoAdShowFailedEvent");
  Answer(false);
}

void AdmobBanner::RequestInterstitial() {
  m_sdk.LoadInterstitial();
  if (m_sdk.InterstitialReady()) m_sdk.ShowInterstitial();
}

}  // namespace ringshot
