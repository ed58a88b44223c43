/*
 * Turns the ad SDK's events into one yes-or-no answer for each rewarded video, and runs the launch
 * interstitial. A show call records its purpose in GameAds and stores a callback in that purpose's
 * slot; SDK events are posted to the main thread, where a reward answers that slot with true and a
 * failed show with false. Start launches a chain of two routines: consent first, then player data,
 * then the interstitial request. Update drives the SDK's time.
 */
#include "ads/admob_banner.h"

#include "engine/log.h"
#include "engine/world.h"

namespace ringshot {

using platform::AdEventKind;

thread_local AdmobBanner* AdmobBanner::admob = nullptr;

AdmobBanner::AdmobBanner(platform::AdSdk& sdk) : m_sdk(sdk) {}

AdmobBanner::~AdmobBanner() {
  *m_alive = false;
  Leave();
}

void AdmobBanner::Register() {
  admob = this;
  InterstitialSource::Registered() = this;
}

void AdmobBanner::Leave() {
  // Awake registers a controller only when none is registered, so a second one must not clear the
  // first one's entry as it goes.
  if (admob == this) admob = nullptr;
  if (InterstitialSource::Registered() == this) InterstitialSource::Registered() = nullptr;
}

void AdmobBanner::Awake() {
  if (!admob) Register();
  // A queued event can outlive the controller. The lock fails once the object is freed, and the
  // flag reads false from OnDestroy on, even while the object still exists.
  std::weak_ptr<bool> alive = m_alive;
  engine::World* w = &world();
  // Whatever thread or call the SDK answers in, its events are handled on the main thread in a
  // later step, after the show call that caused them has stored its callback.
  m_sdk.Subscribe([this, alive, w](const platform::AdEvent& e) {
    w->mainThread().Post([this, alive, e] {
      auto live = alive.lock();
      if (live && *live) Dispatch(e);
    });
  });
}

void AdmobBanner::Start() {
  // The key is configured after the controller is made, so the SDK starts here.
  m_sdk.Init(YOUR_APP_KEY);
  StartRoutine(initialize());
}

// Unscaled time, because AdOverlay holds the game clock while an ad is up and the ad must still
// run on.
void AdmobBanner::Update() { m_sdk.Advance(world().clock().unscaledDeltaTime); }

void AdmobBanner::OnDestroy() {
  *m_alive = false;
  Leave();
}

engine::Routine AdmobBanner::initialize() {
  co_await engine::WaitUntil([this] { return consentSetUp && consentSetUp(); });
  m_sdk.Init(YOUR_APP_KEY);
  StartRoutine(request());
}

engine::Routine AdmobBanner::request() {
  co_await engine::WaitUntil([this] { return playerDataReady && playerDataReady(); });
  RequestInterstitial();
  // Set after the request, so whoever sees the flag true also finds an interstitial that was ready
  // already asked to show.
  startRequestMade = true;
}

void AdmobBanner::Dispatch(const platform::AdEvent& e) {
  switch (e.kind) {
    case AdEventKind::Opened: RewardedVideoAdOpenedEvent(); break;
    case AdEventKind::Clicked: RewardedVideoAdClickedEvent(e.detail); break;
    case AdEventKind::Closed: RewardedVideoAdClosedEvent(); break;
    case AdEventKind::AvailabilityChanged:
      RewardedVideoAvailabilityChangedEvent(e.available);
      break;
    case AdEventKind::Started: RewardedVideoAdStartedEvent(); break;
    case AdEventKind::Ended: RewardedVideoAdEndedEvent(); break;
    case AdEventKind::Rewarded: RewardedVideoAdRewardedEvent(e.detail); break;
    case AdEventKind::ShowFailed: RewardedVideoAdShowFailedEvent(e.detail); break;
  }
}

bool AdmobBanner::isloaded() const { return m_sdk.RewardedReady(); }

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
  // Counts requests, so a show that fails is included.
  ++rewardedShown;
  m_sdk.ShowRewarded();
  Slot(type) = std::move(callback);
}

// Returns a reference: Show stores through it and Answer empties through it.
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
  // The slot is emptied before the call, so a callback that asks for another video of the same
  // purpose keeps its new callback. A second outcome finds the slot empty and does nothing.
  auto callback = std::move(slot);
  slot = {};
  if (callback) callback(value);
}

void AdmobBanner::RewardedVideoAdOpenedEvent() {}
void AdmobBanner::RewardedVideoAdClickedEvent(const std::string&) {}
void AdmobBanner::RewardedVideoAdClosedEvent() {}
void AdmobBanner::RewardedVideoAvailabilityChangedEvent(bool) {}
void AdmobBanner::RewardedVideoAdStartedEvent() {}
void AdmobBanner::RewardedVideoAdEndedEvent() {}

void AdmobBanner::RewardedVideoAdRewardedEvent(const std::string&) { Answer(true); }

void AdmobBanner::RewardedVideoAdShowFailedEvent(const std::string& error) {
  engine::Log::Debug("RewardedVideoAdShowFailedEvent => " + error);
  Answer(false);
}

void AdmobBanner::RequestInterstitial() {
  m_sdk.LoadInterstitial();
  // Readiness is checked straight after the load request; an ad still loading is neither shown nor
  // counted by this call.
  if (m_sdk.InterstitialReady()) {
    m_sdk.ShowInterstitial();
    ++interstitialShown;
  }
}

}  // namespace ringshot
