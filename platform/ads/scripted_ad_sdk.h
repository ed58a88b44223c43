#pragma once
// The scripted ad SDK for tests: ready when told, and answers each show with the next queued
// outcome (with none queued it holds the outcome until the test answers it).
#include <functional>
#include <vector>

#include "platform/ads/ad_sdk.h"

namespace ringshot::platform {

class ScriptedAdSdk : public AdSdk {
 public:
  bool RewardedReady() override { return ready; }
  void ShowRewarded(std::function<void(bool)> outcome) override {
    ++shows;
    if (!answers.empty()) {
      bool a = answers.front();
      answers.erase(answers.begin());
      // Answers inside the call, as some SDKs do: the controller must store its callback first.
      if (outcome) outcome(a);
    } else {
      held = std::move(outcome);
    }
  }
  void LoadInterstitial() override { ++loads; }
  bool InterstitialReady() override { return interstitialReady; }
  void ShowInterstitial() override { ++interstitials; }

  bool ready = true, interstitialReady = false;
  std::vector<bool> answers;
  std::function<void(bool)> held;
  int shows = 0, loads = 0, interstitials = 0;
};

}  // namespace ringshot::platform
