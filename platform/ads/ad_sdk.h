#pragma once
// What the game needs of an ad mediation SDK, and the desktop form that has no ad network.
#include <functional>

namespace ringshot::platform {

class AdSdk {
 public:
  virtual ~AdSdk() = default;
  virtual bool RewardedReady() = 0;
  // Shows the video; the outcome (true = rewarded) arrives later on the main thread.
  virtual void ShowRewarded(std::function<void(bool rewarded)> outcome) = 0;
  virtual void LoadInterstitial() = 0;
  virtual bool InterstitialReady() = 0;
  virtual void ShowInterstitial() = 0;
};

// The desktop SDK: nothing is ever ready.
class NoAdsSdk : public AdSdk {
 public:
  bool RewardedReady() override { return false; }
  void ShowRewarded(std::function<void(bool)> outcome) override {
    if (outcome) outcome(false);
  }
  void LoadInterstitial() override {}
  bool InterstitialReady() override { return false; }
  void ShowInterstitial() override {}
};

}  // namespace ringshot::platform
