// The assembled game, driven through its screens as the headless script drives it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/game_host.h"
#include "app_fixture.h"
#include "engine/ui.h"
#include "gameplay/score_manager.h"
#include "gameplay/ui_manager.h"
#include "platform/share_dir.h"

namespace ringshot {
namespace {

using testing_app::Game;

TEST(GameHostTest, MenuToAnEndlessRunAndTheDumpHasEveryField) {
  Game g;
  ASSERT_TRUE(g.Ready());
  auto d = g.Dump();
  EXPECT_EQ(d["state"], "MENU");
  EXPECT_TRUE(d["screens"]["mainMenu"].get<bool>());
  EXPECT_FALSE(d["screens"]["modeChooser"].get<bool>());
  EXPECT_EQ(d["best"], 0);  // a new player's record was made at start-up
  ASSERT_EQ(d["circles"].size(), 2u);
  EXPECT_EQ(d["circles"][0]["id"], 0);
  EXPECT_EQ(d["circles"][0]["label"], "");
  EXPECT_EQ(d["circles"][1]["value"], 3);

  ASSERT_TRUE(g.Click("PlayButton"));
  EXPECT_TRUE(g.Dump()["screens"]["modeChooser"].get<bool>());
  ASSERT_TRUE(g.Until([&] { return g.ButtonCentre("EndlessButton").has_value(); }));
  g.Frames(10);  // the chooser has scaled in
  ASSERT_TRUE(g.Click("EndlessButton"));
  g.Frames(90);

  d = g.Dump();
  EXPECT_EQ(d["state"], "PLAYING");
  EXPECT_EQ(d["gameType"], "EndlessRoad");
  EXPECT_TRUE(d["screens"]["gameplay"].get<bool>());
  EXPECT_FALSE(d["screens"]["mainMenu"].get<bool>());
  EXPECT_FALSE(d["screens"]["modeChooser"].get<bool>());
  EXPECT_FALSE(d["timer"]["shown"].get<bool>());
  for (const char* key :
       {"state", "gameType", "score", "best", "coins", "shots", "bullets", "ball", "camera",
        "circles", "timer", "countdown", "screens", "popup", "coinCounter"})
    EXPECT_TRUE(d.contains(key)) << key;
  for (const char* key : {"x", "y", "moving", "shooting", "readyToShoot", "notshoot"})
    EXPECT_TRUE(d["ball"].contains(key)) << key;
  for (const char* key :
       {"id", "x", "y", "value", "label", "coin", "shields", "struck", "cleared", "inside"})
    EXPECT_TRUE(d["circles"][0].contains(key)) << key;
  for (const char* key :
       {"mainMenu", "modeChooser", "gameplay", "pause", "settings", "gameOver", "popup"})
    EXPECT_TRUE(d["screens"].contains(key)) << key;
  EXPECT_EQ(d["popup"]["title"], "");
  EXPECT_TRUE(d["coinCounter"].contains("count"));
  EXPECT_TRUE(d["coinCounter"].contains("next"));
  EXPECT_TRUE(d["camera"].contains("follow"));
}

TEST(GameHostTest, PauseResumeRestartAndMenuButtons) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.StartRun("FastShotButton"));
  g.Frames(45);
  EXPECT_EQ(g.Dump()["gameType"], "FastShotRoad");
  EXPECT_TRUE(g.Dump()["timer"]["shown"].get<bool>());
  EXPECT_EQ(g.Dump()["timer"]["text"], "00:01");

  ASSERT_TRUE(g.Click("PauseButton"));
  EXPECT_EQ(g.Dump()["state"], "PAUSED");
  EXPECT_EQ(g.world().clock().timeScale, 0);
  g.Frames(60);
  EXPECT_EQ(g.Dump()["timer"]["text"], "00:01");  // a pause adds nothing
  ASSERT_TRUE(g.Click("ResumeButton"));
  EXPECT_EQ(g.Dump()["state"], "PLAYING");

  ASSERT_TRUE(g.Click("PauseButton"));
  ASSERT_TRUE(g.Click("RestartButton"));
  auto d = g.Dump();
  EXPECT_EQ(d["state"], "PLAYING");
  EXPECT_FALSE(d["screens"]["pause"].get<bool>());
  EXPECT_EQ(g.world().clock().timeScale, 1);

  ASSERT_TRUE(g.Click("PauseButton"));
  ASSERT_TRUE(g.Click("MenuButton"));
  d = g.Dump();
  EXPECT_EQ(d["state"], "MENU");
  EXPECT_TRUE(d["screens"]["mainMenu"].get<bool>());
}

TEST(GameHostTest, SettingsOpenAndCloseFromTheMenu) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.Click("SettingsButton"));
  EXPECT_TRUE(g.Dump()["screens"]["settings"].get<bool>());
  ASSERT_TRUE(g.Click("CloseSettingsButton"));
  auto d = g.Dump();
  EXPECT_FALSE(d["screens"]["settings"].get<bool>());
  EXPECT_EQ(d["state"], "MENU");  // back where it was opened from
  EXPECT_FALSE(d["ball"]["moving"].get<bool>());
}

TEST(GameHostTest, ContinueWithoutAVideoShowsTheInfoPopupAndOkClosesIt) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.StartRun("EndlessButton"));
  g.Frames(5);
  // A lost run worth continuing.
  ScoreManager::Instance->currentScore = 14;
  UIManager::uimanager->ShowGameOver();
  g.Frames(15);
  ASSERT_TRUE(g.Dump()["screens"]["gameOver"].get<bool>());
  std::string before = g.Dump()["countdown"]["text"];

  ASSERT_TRUE(g.Click("ContinueButton"));
  auto d = g.Dump();
  EXPECT_TRUE(d["screens"]["popup"].get<bool>());
  EXPECT_EQ(d["popup"]["title"], "Advertisement");
  EXPECT_EQ(d["popup"]["message"], "Ads Not Ready....Please Try Again Later");
  EXPECT_EQ(d["state"], "GAMEOVER");
  g.Frames(10);
  ASSERT_TRUE(g.Click("PopupOkButton"));
  ASSERT_TRUE(g.Until([&] { return !g.Dump()["screens"]["popup"].get<bool>(); }, 30));
  d = g.Dump();
  EXPECT_EQ(d["popup"]["title"], "");
  EXPECT_EQ(d["state"], "GAMEOVER");  // nothing else happened; the countdown goes on
  EXPECT_TRUE(g.Until([&] { return g.Dump()["state"] == "MENU"; }, 400));
}

TEST(GameHostTest, TheBestScoreIsLoadedBackForTheSameDeviceOnTheNextStart) {
  testing_app::TempDir dir;
  {
    app::GameHost host(Game::Options(3, dir.Path()));
    ASSERT_TRUE(testing_app::Driver(host).Ready());
    ASSERT_EQ(host.Dump()["best"], 0);
    ScoreManager::Instance->currentScore = 12;
    ScoreManager::Instance->UpdateHighScore();  // what a run's end does
    EXPECT_EQ(host.Dump()["best"], 12);
    host.Shutdown();
  }
  app::GameHost again(Game::Options(3, dir.Path()));
  ASSERT_TRUE(testing_app::Driver(again).Ready());
  EXPECT_EQ(again.Dump()["best"], 12);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "device_id"));
}

// A loopback port nothing listens on: taken, then given back.
int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

// The game's data folder without the operator's documents (a build that ships none), for one
// test's run: on a server never reached, the catalog of balls cannot be read from anywhere.
class ShareDirWithoutSeed {
 public:
  ShareDirWithoutSeed() {
    std::filesystem::copy(platform::ShareDir::Locate(), m_dir.Path() / "data",
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(m_dir.Path() / "data" / "cloud-seed.json");
    ::setenv(platform::ShareDir::kEnv, (m_dir.Path() / "data").c_str(), 1);
  }
  ~ShareDirWithoutSeed() { ::unsetenv(platform::ShareDir::kEnv); }

 private:
  testing_app::TempDir m_dir;
};

TEST(GameHostTest, TheDumpShowsTheLoadFailedNotice) {
  {
    Game healthy;
    ASSERT_TRUE(healthy.Ready());
    EXPECT_FALSE(healthy.Dump()["screens"]["loadFailed"].get<bool>());
  }
  ShareDirWithoutSeed share;
  testing_app::TempDir dir;
  app::GameOptions options = Game::Options(1, dir.Path());
  options.server =
      "http://127.0.0.1:" + std::to_string(ClosedPort());  // the data load cannot reach it
  app::GameHost host(options);
  testing_app::Driver drive(host);
  // The refused connections come back from another thread: frames run until they have, within
  // a generous bound of real time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto shown = [&] { return drive.ButtonCentre("LoadRetryButton").has_value(); };
  while (!shown() && std::chrono::steady_clock::now() < deadline) drive.Frames(1);
  ASSERT_TRUE(shown());
  EXPECT_TRUE(drive.Dump()["screens"]["loadFailed"].get<bool>());
  host.Shutdown();
}

// On a server that cannot be reached (and no catalog kept) the data load gives up; the player who
// closes the notice plays offline, and it does not come back by itself. Retry tries again.
TEST(GameHostTest, ClosingTheLoadFailedNoticeOnAnUnreachableServerKeepsItClosed) {
  ShareDirWithoutSeed share;
  testing_app::TempDir dir;
  app::GameOptions options = Game::Options(1, dir.Path());
  options.server = "http://127.0.0.1:" + std::to_string(ClosedPort());
  app::GameHost host(options);
  testing_app::Driver drive(host);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto shown = [&] { return drive.ButtonCentre("LoadRetryButton").has_value(); };
  auto waitShown = [&] {
    while (!shown() && std::chrono::steady_clock::now() < deadline) drive.Frames(1);
    return shown();
  };
  ASSERT_TRUE(waitShown());
  drive.Frames(20);  // the card has popped in

  // Retry signs in again; the server is still away, so the notice comes back.
  ASSERT_TRUE(drive.Click("LoadRetryButton"));
  ASSERT_TRUE(waitShown());
  drive.Frames(20);

  ASSERT_TRUE(drive.Click("LoadFailedCloseButton"));
  // Well past the start-up's load watch (12 s) and the sign-in's own failures.
  for (int i = 0; i < 25 * 30; ++i) {
    drive.Frames(1);
    ASSERT_FALSE(drive.Dump()["screens"]["loadFailed"].get<bool>())
        << "back after " << i << " frames";
  }
  EXPECT_TRUE(drive.ButtonCentre("PlayButton").has_value());
  // The profile shows the guest the game plays as on this device, not a sign-in still under way.
  auto text = [&](const char* name) {
    return drive.world().Find(name)->GetComponent<engine::UIText>()->text;
  };
  const nlohmann::json dump = drive.Dump();
  EXPECT_TRUE(dump["screens"]["offline"].get<bool>());
  EXPECT_EQ(text("ProfileName"), dump["player"]["name"].get<std::string>());
  EXPECT_EQ(text("ProfileName").rfind("Guest", 0), 0u) << text("ProfileName");
  host.Shutdown();
}

// The promotion card's shadow is drawn beneath it: without a game to show (the server cannot be
// reached) neither is drawn; with one, both are.
TEST(GameHostTest, ThePromotionCardsShadowComesAndGoesWithTheCard) {
  {
    Game healthy;
    ASSERT_TRUE(healthy.Ready());
    ASSERT_TRUE(healthy.Dump()["promo"]["shown"].get<bool>());
    EXPECT_NE(healthy.world().Find("OurGameCardShadow"), nullptr);
  }
  testing_app::TempDir dir;
  app::GameOptions options = Game::Options(1, dir.Path());
  options.server = "http://127.0.0.1:" + std::to_string(ClosedPort());
  app::GameHost host(options);
  testing_app::Driver drive(host);
  drive.Frames(3 * 30);
  ASSERT_FALSE(drive.Dump()["promo"]["shown"].get<bool>());
  EXPECT_EQ(drive.world().Find("OurGameCardShadow"), nullptr);
  host.Shutdown();
}

}  // namespace
}  // namespace ringshot
