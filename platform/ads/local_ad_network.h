#pragma once
// The desktop's ad network: a local one that serves the game's own creatives as a full-screen
// overlay in the game's window. Loads take `loadLatency` seconds and fill with `fillRate`, so
// "not ready" and "show failed" happen in play as they would with a real network. All of it
// runs on the main thread, moved on by Advance; events come out of Advance, never a show call.
#include <cstdint>
#include <deque>
#include <random>

#include "platform/ads/ad_sdk.h"

namespace ringshot::platform {

struct AdNetworkSettings {
  double fillRate = 1;            // chance that a load gets an ad, 0..1
  double loadLatency = 1.5;       // seconds a load takes
  double videoLength = 6;         // seconds of the rewarded video
  double interstitialLength = 4;  // seconds before an interstitial can be closed
  double showFailRate = 0;        // chance that a ready video still fails to show, 0..1
  std::uint32_t seed = 1;
};

class LocalAdNetwork : public AdSdk {
 public:
  explicit LocalAdNetwork(AdNetworkSettings settings);

  void Init(const std::string& appKey) override;
  bool RewardedReady() override { return m_rewarded.ready; }
  void ShowRewarded() override;
  void LoadInterstitial() override;
  bool InterstitialReady() override { return m_interstitial.ready; }
  void ShowInterstitial() override;
  void Advance(double seconds) override;
  AdOverlayState Overlay() const override { return m_overlay; }
  void CloseOverlay() override;

  const AdNetworkSettings& settings() const { return m_settings; }

 private:
  struct Slot {
    bool loading = false, ready = false;
    double wait = 0;
  };
  void StartLoad(Slot& slot);
  // True when the load finished this step with an ad.
  bool StepLoad(Slot& slot, double seconds);
  bool Roll(double chance);

  AdNetworkSettings m_settings;
  std::mt19937 m_random;
  bool m_initialised = false;
  Slot m_rewarded, m_interstitial;
  AdOverlayState m_overlay;
  bool m_started = false, m_ended = false;
  std::deque<AdEvent> m_outbox;  // raised by calls, sent at the next Advance
};

}  // namespace ringshot::platform
