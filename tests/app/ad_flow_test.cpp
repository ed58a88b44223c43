// The game with the local ad network, driven as a player would: the interstitial after loading,
// the continue video that resumes a lost run, the coins video closed early and then watched,
// and the free-ball video on the store's balls page, including a network whose videos fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ads/admob_banner.h"
#include "app/game_host.h"
#include "app_fixture.h"
#include "gameplay/score_manager.h"
#include "gameplay/ui_manager.h"
#include "platform/share_dir.h"

namespace ringshot {
namespace {

using testing_app::Driver;
using testing_app::TempDir;

// The game's data folder with the ad network's settings changed, for one test's run.
class ShareDirWithAds {
 public:
  explicit ShareDirWithAds(const nlohmann::json& adNetwork) {
    std::filesystem::path source = platform::ShareDir::Locate();
    std::filesystem::copy(source, m_dir.Path() / "data", std::filesystem::copy_options::recursive);
    std::ifstream in(source / "setup.json");
    nlohmann::json setup = nlohmann::json::parse(in);
    setup["adNetwork"].update(adNetwork);
    std::ofstream(m_dir.Path() / "data" / "setup.json") << setup.dump(2);
    ::setenv(platform::ShareDir::kEnv, (m_dir.Path() / "data").c_str(), 1);
  }
  ~ShareDirWithAds() { ::unsetenv(platform::ShareDir::kEnv); }

 private:
  TempDir m_dir;
};

struct AdGame {
  explicit AdGame(const nlohmann::json& adNetwork = nlohmann::json::object())
      : share(adNetwork), host(Options(dir.Path())), drive(host) {}
  ~AdGame() { host.Shutdown(); }
  static app::GameOptions Options(const std::filesystem::path& dir) {
    app::GameOptions o = testing_app::Game::Options(1, dir);
    o.localAds = true;
    return o;
  }
  // Ready, with the interstitial the start-up shows closed once its countdown allows it.
  bool Ready() {
    if (!drive.Ready()) return false;
    if (!drive.Until([&] { return drive.ButtonCentre("AdCloseButton").has_value(); }, 30 * 8))
      return false;
    return drive.Click("AdCloseButton") && drive.Until([&] { return !Overlay(); }, 5);
  }
  bool Overlay() { return drive.Dump()["screens"]["adOverlay"].get<bool>(); }
  bool VideoReady() {
    return drive.Until([&] { return drive.Dump()["ads"]["ready"].get<bool>(); }, 30 * 3);
  }
  double TimeScale() { return host.world().clock().timeScale; }
  int Coins() { return drive.Dump()["coins"].get<int>(); }
  void LoseARun() {
    ASSERT_TRUE(drive.Click("PlayButton"));
    drive.Frames(10);
    ASSERT_TRUE(drive.Click("EndlessButton"));
    // The run's own interstitial, if one had loaded, goes first.
    if (drive.Until([&] { return drive.ButtonCentre("AdCloseButton").has_value(); }, 30 * 6)) {
      ASSERT_TRUE(drive.Click("AdCloseButton"));
    }
    drive.Frames(5);
    ScoreManager::Instance->currentScore = 14;
    UIManager::uimanager->ShowGameOver();
    drive.Frames(15);
  }

  // From the menu into a run that opens on an interstitial: one has loaded before the start.
  void StartRunUnderAnInterstitial() {
    ASSERT_TRUE(AdmobBanner::admob);
    AdmobBanner::admob->RequestInterstitial();  // loads; nothing is ready to show yet
    drive.Frames(3 * 30);
    ASSERT_FALSE(Overlay());
    ASSERT_TRUE(drive.StartRun("EndlessButton"));
    drive.Frames(2);
    ASSERT_TRUE(Overlay());
    ASSERT_EQ(drive.Dump()["state"], "PLAYING");
  }
  int Shots() { return drive.Dump()["shots"].get<int>(); }
  void Escape() {
    drive.world().input().FeedKeyDown("escape");
    drive.Frames(12);
  }
  void Tap(engine::Vec2 at) {
    drive.world().input().FeedPointerDown(at);
    drive.Frames(1);
    drive.world().input().FeedPointerUp(at);
    drive.Frames(1);
  }

  TempDir dir;
  ShareDirWithAds share;
  app::GameHost host;
  Driver drive;
};

TEST(AdFlow, TheStartUpInterstitialHoldsTheGameUntilClosed) {
  AdGame g;
  ASSERT_TRUE(g.drive.Ready());
  ASSERT_TRUE(g.drive.Until([&] { return g.Overlay(); }, 30 * 3));
  auto d = g.drive.Dump();
  EXPECT_EQ(d["ads"]["interstitialShown"], 1);
  EXPECT_EQ(g.TimeScale(), 0.0);
  ASSERT_TRUE(g.drive.Click("PlayButton"));  // under the overlay: the tap is the overlay's
  g.drive.Frames(10);
  EXPECT_FALSE(g.drive.Dump()["screens"]["modeChooser"].get<bool>());
  ASSERT_TRUE(g.Ready());
  EXPECT_EQ(g.TimeScale(), 1.0);
  ASSERT_TRUE(g.drive.Click("PlayButton"));
  g.drive.Frames(10);
  EXPECT_TRUE(g.drive.Dump()["screens"]["modeChooser"].get<bool>());
}

TEST(AdFlow, CoinsClosedEarlyPayNothingThenTheContinueVideoResumesTheRun) {
  AdGame g;
  ASSERT_TRUE(g.Ready());
  int coins = g.Coins();
  ASSERT_TRUE(g.drive.Click("StoreButton"));
  ASSERT_TRUE(g.VideoReady());
  ASSERT_TRUE(g.drive.Click("CoinsVideoButton"));
  g.drive.Frames(30);
  ASSERT_TRUE(g.Overlay());
  ASSERT_TRUE(g.drive.Click("AdCloseButton"));  // skipped: no reward
  g.drive.Frames(10);
  auto d = g.drive.Dump();
  EXPECT_EQ(g.Coins(), coins);
  EXPECT_TRUE(d["ads"]["pending"]["coins"].get<bool>());
  ASSERT_TRUE(g.drive.Click("StoreCloseButton"));

  g.LoseARun();
  ASSERT_EQ(g.drive.Dump()["state"], "GAMEOVER");
  ASSERT_TRUE(g.VideoReady());
  ASSERT_TRUE(g.drive.Click("ContinueButton"));
  g.drive.Frames(3 * 30);
  d = g.drive.Dump();
  EXPECT_TRUE(d["screens"]["adOverlay"].get<bool>());
  EXPECT_EQ(d["state"], "GAMEOVER") << "nothing is given halfway";
  EXPECT_TRUE(d["ads"]["pending"]["continue"].get<bool>());
  ASSERT_TRUE(g.drive.Until([&] { return g.drive.Dump()["state"] == "PLAYING"; }, 30 * 5));
  d = g.drive.Dump();
  EXPECT_FALSE(d["ads"]["pending"]["continue"].get<bool>());
  EXPECT_TRUE(d["ads"]["pending"]["coins"].get<bool>()) << "the skipped coins video still waits";
  EXPECT_EQ(g.Coins(), coins);
  ASSERT_TRUE(g.drive.Click("AdCloseButton"));
  g.drive.Frames(3);
  EXPECT_FALSE(g.Overlay());
  EXPECT_EQ(g.TimeScale(), 1.0);
  EXPECT_EQ(g.drive.Dump()["state"], "PLAYING");

  // A coins video watched to the end pays the reward, and replaces the waiting one.
  g.host.world().clock().timeScale = 1;
  UIManager::uimanager->ShowMainMenu();
  g.drive.Frames(10);
  ASSERT_TRUE(g.drive.Click("StoreButton"));
  ASSERT_TRUE(g.VideoReady());
  ASSERT_TRUE(g.drive.Click("CoinsVideoButton"));
  ASSERT_TRUE(g.drive.Until([&] { return g.Coins() != coins; }, 30 * 8));
  EXPECT_EQ(g.Coins(), coins + 50);
  EXPECT_FALSE(g.drive.Dump()["ads"]["pending"]["coins"].get<bool>());
}

constexpr engine::Vec2 kField{270, 700};  // open play field, clear of every button

TEST(AdFlow, NothingUnderAnOpenAdTakesATap) {
  AdGame g;
  ASSERT_TRUE(g.Ready());
  g.StartRunUnderAnInterstitial();
  // A tap on the field and one where the pause button lies under the ad.
  g.Tap(kField);
  auto pause = g.drive.ButtonCentre("PauseButton");
  ASSERT_TRUE(pause);
  g.Tap(*pause);
  g.drive.Frames(30);
  EXPECT_EQ(g.Shots(), 0);
  EXPECT_EQ(g.drive.Dump()["state"], "PLAYING");
  EXPECT_FALSE(g.drive.Dump()["screens"]["pause"].get<bool>());
  // A press made on the ad and still held when it goes fires nothing either.
  g.drive.world().input().FeedPointerDown(kField);
  ASSERT_TRUE(
      g.drive.Until([&] { return g.drive.ButtonCentre("AdCloseButton").has_value(); }, 30 * 6));
  AdmobBanner::admob->CloseAd();
  g.drive.Frames(60);
  EXPECT_FALSE(g.Overlay());
  EXPECT_EQ(g.Shots(), 0);
  g.drive.world().input().FeedPointerUp(kField);
  g.drive.Frames(30);
  auto d = g.drive.Dump();
  EXPECT_EQ(d["score"], 0);
  EXPECT_EQ(d["state"], "PLAYING");
  // The field is the player's again once the ad has gone.
  g.Tap(kField);
  EXPECT_EQ(g.Shots(), 1);
}

TEST(AdFlow, EscapeOverAnInterstitialOnlyClosesItOnceItMayClose) {
  AdGame g;
  ASSERT_TRUE(g.Ready());
  g.StartRunUnderAnInterstitial();
  g.Escape();  // still counting down: nothing happens, under it least of all
  auto d = g.drive.Dump();
  EXPECT_TRUE(g.Overlay());
  EXPECT_EQ(d["state"], "PLAYING");
  EXPECT_FALSE(d["screens"]["pause"].get<bool>());
  ASSERT_TRUE(
      g.drive.Until([&] { return g.drive.ButtonCentre("AdCloseButton").has_value(); }, 30 * 6));
  g.Escape();
  d = g.drive.Dump();
  EXPECT_FALSE(g.Overlay());
  EXPECT_EQ(d["state"], "PLAYING");
  EXPECT_FALSE(d["screens"]["pause"].get<bool>());
  EXPECT_EQ(g.TimeScale(), 1.0);
}

TEST(AdFlow, EscapeDuringTheContinueVideoSkipsItAndKeepsTheLostRun) {
  AdGame g;
  ASSERT_TRUE(g.Ready());
  g.LoseARun();
  ASSERT_EQ(g.drive.Dump()["state"], "GAMEOVER");
  ASSERT_TRUE(g.VideoReady());
  ASSERT_TRUE(g.drive.Click("ContinueButton"));
  g.drive.Frames(30);
  ASSERT_TRUE(g.Overlay());
  g.Escape();  // a rewarded video may be skipped at any time: that is all the key does
  auto d = g.drive.Dump();
  EXPECT_FALSE(g.Overlay());
  EXPECT_EQ(d["state"], "GAMEOVER")
      << "the game-over screen's menu button was pressed under the video";
  EXPECT_TRUE(d["screens"]["gameOver"].get<bool>());
  EXPECT_TRUE(d["ads"]["pending"]["continue"].get<bool>());
  EXPECT_EQ(d["score"], 14);
}

// An ad that closes gives back only its own hold on game time: what else holds it (the pause
// screen here) keeps the clock stopped until it lets go too.
TEST(AdFlow, AnAdClosingBehindThePauseScreenLeavesTheClockStopped) {
  AdGame g;
  ASSERT_TRUE(g.Ready());
  g.StartRunUnderAnInterstitial();
  UIManager::uimanager->ShowPauseMenu();
  ASSERT_TRUE(
      g.drive.Until([&] { return g.drive.ButtonCentre("AdCloseButton").has_value(); }, 30 * 6));
  ASSERT_TRUE(g.drive.Click("AdCloseButton"));
  g.drive.Frames(5);
  ASSERT_FALSE(g.Overlay());
  EXPECT_EQ(g.drive.Dump()["state"], "PAUSED");
  EXPECT_EQ(g.TimeScale(), 0.0);
  double time = g.host.world().clock().time;
  g.drive.Frames(30);
  EXPECT_EQ(g.host.world().clock().time, time) << "the clock ran behind the pause screen";
  ASSERT_TRUE(g.drive.Click("ResumeButton"));
  EXPECT_EQ(g.TimeScale(), 1.0);
  EXPECT_EQ(g.drive.Dump()["state"], "PLAYING");
}

int OpenBalls(const nlohmann::json& d) {
  int open = 0;
  for (const auto& card : d["store"]["cards"])
    if (card["state"] == "OPEN") ++open;
  return open;
}

TEST(AdFlow, TheFreeBallVideoGrantsABallUnlessItFailsToShow) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the video fails to show" : "the video is watched");
    AdGame g(nlohmann::json{{"showFailRate", fails ? 1.0 : 0.0}});
    ASSERT_TRUE(g.Ready());
    ASSERT_TRUE(g.drive.Click("StoreButton"));
    ASSERT_TRUE(g.drive.Click("BallsTabButton"));
    g.drive.Frames(20);
    int before = OpenBalls(g.drive.Dump());
    int coins = g.Coins();
    ASSERT_TRUE(g.VideoReady());
    ASSERT_TRUE(g.drive.Click("FreeBallButton"));
    g.drive.Frames(8 * 30);
    auto d = g.drive.Dump();
    EXPECT_EQ(d["screens"]["adOverlay"].get<bool>(), !fails);
    EXPECT_FALSE(d["ads"]["pending"]["store"].get<bool>());
    EXPECT_EQ(OpenBalls(d), fails ? before : before + 1);
    EXPECT_EQ(g.Coins(), coins);
  }
}

}  // namespace
}  // namespace ringshot
