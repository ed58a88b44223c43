#pragma once
// The scripted ad SDK for tests: ready when told, and answers each show with the next queued
// outcome inside the show call (true: opened, started, ended, rewarded, closed; false: show
// failed). With none queued it stays silent until the test emits events itself.
#include <functional>
#include <vector>

#include "platform/ads/ad_sdk.h"

namespace ringshot::platform {

class ScriptedAdSdk : public AdSdk {
 public:
  bool RewardedReady() override { return ready; }
  void ShowRewarded() override {
    ++shows;
    if (answers.empty()) return;
    bool a = answers.front();
    answers.erase(answers.begin());
    // Answers inside the call, as some SDKs do: the controller must store its callback first.
    if (a) {
      for (AdEventKind k : {AdEventKind::Opened, AdEventKind::Started, AdEventKind::Ended,
                            AdEventKind::Rewarded, AdEventKind::Closed})
        Emit(k);
    } else {
      Emit(AdEventKind::ShowFailed, "scripted failure");
    }
  }
  void LoadInterstitial() override { ++loads; }
  bool InterstitialReady() override { return interstitialReady; }
  void ShowInterstitial() override { ++interstitials; }
  void Init(const std::string& key) override { inits.push_back(key); }

  // Sends one event as the SDK would.
  void Send(AdEventKind kind, std::string detail = {}) { Emit(kind, std::move(detail)); }

  bool ready = true, interstitialReady = false;
  std::vector<bool> answers;
  std::vector<std::string> inits;
  int shows = 0, loads = 0, interstitials = 0;
};

}  // namespace ringshot::platform
