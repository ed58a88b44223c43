// The local ad network: loads that take time and may not fill, the video's events in order and
// never inside a call, closing early, and the interstitial's countdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ads/local_ad_network.h"

namespace ringshot::platform {
namespace {

// Plays the ad network in simulated time: nothing waits on a clock, because Net::Run advances it
// in frames of this length. Net records the events as words in the order they arrive, while the
// overlay and the ready flags are read straight from the network. Tests clear the record before
// the step they care about, so a comparison covers that step alone.
constexpr double kFrame = 1.0 / 30;

std::string Name(const AdEvent& e) {
  switch (e.kind) {
    case AdEventKind::Opened: return "opened";
    case AdEventKind::Clicked: return "clicked";
    case AdEventKind::Closed: return "closed";
    case AdEventKind::AvailabilityChanged: return e.available ? "available" : "unavailable";
    case AdEventKind::Started: return "started";
    case AdEventKind::Ended: return "ended";
    case AdEventKind::Rewarded: return "rewarded";
    case AdEventKind::ShowFailed: return "failed";
  }
  // Reached only by a value outside the cases above; having no default lets the compiler warn when
  // a new kind is not named here.
  return "?";
}

struct Net {
  // Subscribing comes before Init so that no event from the start is missed. The callback keeps
  // this object's address, so a Net must stay where it was built.
  explicit Net(AdNetworkSettings s) : sdk(s) {
    sdk.Subscribe([this](const AdEvent& e) { events.push_back(Name(e)); });
    sdk.Init("key");
  }
  void Run(double seconds) {
    // Adding a half rounds to the nearest frame, so a product just under a whole number does not
    // lose one: 1.1 seconds is 33 frames and 0.1 is 3.
    for (int i = 0; i < static_cast<int>(seconds * 30 + 0.5); ++i) sdk.Advance(kFrame);
  }
  LocalAdNetwork sdk;
  std::vector<std::string> events;
};

// Lengths are chosen against the runs below: 1.1 seconds covers a load and 3.2 a whole video.
AdNetworkSettings Quick() {
  AdNetworkSettings s;
  s.loadLatency = 1;
  s.videoLength = 3;
  s.interstitialLength = 2;
  return s;
}

TEST(LocalAdNetwork, AVideoWatchedToTheEndIsRewardedThenClosed) {
  Net n(Quick());
  EXPECT_FALSE(n.sdk.RewardedReady());  // still loading
  n.Run(1.1);
  ASSERT_TRUE(n.sdk.RewardedReady());
  EXPECT_EQ(n.events, std::vector<std::string>{"available"});
  n.events.clear();

  n.sdk.ShowRewarded();
  EXPECT_TRUE(n.events.empty()) << "nothing is sent inside the show call";
  EXPECT_EQ(n.sdk.Overlay().kind, AdOverlayState::Kind::Rewarded);
  // Longer than a load as well as the video, yet no "available" is expected: the next video is not
  // announced while this one is up.
  n.Run(3.2);
  EXPECT_EQ(n.events,
            (std::vector<std::string>{"unavailable", "opened", "started", "ended", "rewarded"}));
  n.sdk.CloseOverlay();
  EXPECT_EQ(n.sdk.Overlay().kind, AdOverlayState::Kind::None);
  n.Run(0.1);
  EXPECT_EQ(n.events.back(), "closed");
  n.Run(1.1);
  EXPECT_TRUE(n.sdk.RewardedReady()) << "the next video loads after a show";
}

TEST(LocalAdNetwork, AVideoClosedEarlyGrantsNothing) {
  Net n(Quick());
  n.Run(1.1);
  n.events.clear();
  n.sdk.ShowRewarded();
  n.Run(1);
  n.sdk.CloseOverlay();
  // Outlasts the 2 seconds the video still had, so a reward arriving late would show up in the
  // list.
  n.Run(5);
  EXPECT_EQ(n.events,
            (std::vector<std::string>{"unavailable", "opened", "started", "closed", "available"}));
}

TEST(LocalAdNetwork, NoFillAndShowFailuresComeAsShowFailed) {
  struct Case {
    const char* what;
    double fillRate, showFailRate;
  };
  // Rates of 0 and 1 leave nothing to chance. The first case never has a video ready; the second
  // has one that fails when shown.
  for (const Case& c : {Case{"no fill", 0, 0}, Case{"cannot play", 1, 1}}) {
    SCOPED_TRACE(c.what);
    AdNetworkSettings s = Quick();
    s.fillRate = c.fillRate;
    s.showFailRate = c.showFailRate;
    Net n(s);
    n.Run(5);
    EXPECT_EQ(n.sdk.RewardedReady(), c.fillRate > 0);
    n.events.clear();
    n.sdk.ShowRewarded();
    n.Run(0.1);
    ASSERT_FALSE(n.events.empty());
    EXPECT_EQ(n.events.back(), "failed");
    EXPECT_EQ(n.sdk.Overlay().kind, AdOverlayState::Kind::None);
  }
}

TEST(LocalAdNetwork, AnInterstitialShowsOnlyWhenLoadedAndClosesAfterItsCountdown) {
  Net n(Quick());
  // Nothing has been loaded, so this call has no effect; unlike the rewarded video, an
  // interstitial has to be requested.
  n.sdk.ShowInterstitial();
  EXPECT_EQ(n.sdk.Overlay().kind, AdOverlayState::Kind::None);
  n.sdk.LoadInterstitial();
  EXPECT_FALSE(n.sdk.InterstitialReady());
  n.Run(1.1);
  ASSERT_TRUE(n.sdk.InterstitialReady());
  n.sdk.ShowInterstitial();
  EXPECT_EQ(n.sdk.Overlay().kind, AdOverlayState::Kind::Interstitial);
  EXPECT_FALSE(n.sdk.InterstitialReady());
  n.Run(1);
  n.sdk.CloseOverlay();  // too soon: the countdown is still running
  EXPECT_EQ(n.sdk.Overlay().kind, AdOverlayState::Kind::Interstitial);
  // Together with the second before, this makes 2.1 of the 2 seconds. The finished overlay still
  // stays up until it is closed.
  n.Run(1.1);
  EXPECT_TRUE(n.sdk.Overlay().finished());
  n.sdk.CloseOverlay();
  EXPECT_EQ(n.sdk.Overlay().kind, AdOverlayState::Kind::None);
  // A rewarded video asked for over an interstitial fails rather than stacking.
  n.sdk.LoadInterstitial();
  n.Run(1.1);
  n.sdk.ShowInterstitial();
  n.events.clear();
  // Videos have had over 4 seconds to load, so the open overlay is what makes this fail. No
  // "unavailable" comes with it, so the loaded video is not used up.
  n.sdk.ShowRewarded();
  n.Run(0.1);
  EXPECT_EQ(n.events, std::vector<std::string>{"failed"});
}

}  // namespace
}  // namespace ringshot::platform
