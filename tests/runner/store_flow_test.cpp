// A new player's first launches through the headless runner, on one data directory: the consent
// question, the loading screen, the menu with the real balance, the store, a free ball picked, a
// priced one bought, the notice when coins are short, and the rating prompt on the sixth launch.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/game_host.h"
#include "app/headless_runner.h"
#include "economy/assets_manager.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "tests/app/app_fixture.h"

using namespace ringshot;
using nlohmann::json;

namespace {

struct Launch {
  int status = 0;
  std::string err;
  std::vector<json> dumps;
};

Launch RunLaunch(const std::filesystem::path& dir, const std::string& script) {
  app::GameOptions options;
  options.headless = true;
  options.dataDir = dir.string();
  Launch out;
  app::GameHost host(options);
  std::istringstream in(script);
  std::ostringstream lines, err;
  out.status = app::RunScript(host, in, lines, err);
  host.Shutdown();
  out.err = err.str();
  std::istringstream read(lines.str());
  for (std::string line; std::getline(read, line);) out.dumps.push_back(json::parse(line));
  return out;
}

const json& Card(const json& dump, const std::string& name) {
  for (const json& card : dump["store"]["cards"])
    if (card["name"] == name) return card;
  static const json none;
  return none;
}

TEST(StoreFlow, ANewPlayersFirstLaunchesAsThePlayerSeesThem) {
  testing_app::TempDir dir;
  Launch first = RunLaunch(dir.Path(), R"(frames 3
dump
click ConsentYesButton
seconds 5
dump
click StoreButton
click CoinsVideoButton
dump
frames 10
click PopupOkButton
frames 10
click BallsTabButton
click Balls02
dump
click Balls03
frames 10
dump
click BuyButton
seconds 2
dump
click Balls06
dump
click LowBalanceCloseButton
dump
)");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(first.dumps.size(), 8u);

  // The consent question over the loading screen; nothing is loaded yet and time stands still.
  const json& start = first.dumps[0];
  EXPECT_TRUE(start["consent"].get<bool>());
  EXPECT_TRUE(start["loading"].get<bool>());
  EXPECT_TRUE(start["coins"].is_null());
  EXPECT_EQ(start["timeScale"], 0.0);

  // Answered: the loading screen goes and the menu shows the new player's balance.
  const json& menu = first.dumps[1];
  EXPECT_FALSE(menu["consent"].get<bool>());
  EXPECT_FALSE(menu["loading"].get<bool>());
  EXPECT_TRUE(menu["screens"]["mainMenu"].get<bool>());
  EXPECT_EQ(menu["coins"], 100);
  EXPECT_EQ(menu["best"], 0);
  EXPECT_TRUE(menu["store"]["inventoryloaded"].get<bool>());

  // The store opens on its coins page; with no ad network the coins video is not ready.
  const json& video = first.dumps[2];
  EXPECT_TRUE(video["screens"]["store"].get<bool>());
  EXPECT_TRUE(video["screens"]["popup"].get<bool>());
  EXPECT_EQ(video["popup"]["message"], "Ads Not Ready....Please Try Again Later");
  EXPECT_EQ(video["coins"], 100);
  first.dumps.erase(first.dumps.begin() + 2);

  // A free ball is picked: it is the selected one, the default is not.
  const json& picked = first.dumps[2];
  EXPECT_TRUE(picked["screens"]["store"].get<bool>());
  ASSERT_EQ(picked["store"]["cards"].size(), 12u);
  EXPECT_EQ(Card(picked, "Balls02")["state"], "OPEN");
  EXPECT_TRUE(Card(picked, "Balls02")["selected"].get<bool>());
  EXPECT_FALSE(Card(picked, "Balls01")["selected"].get<bool>());
  EXPECT_EQ(Card(picked, "Balls03")["state"], "LOCKED");
  EXPECT_EQ(Card(picked, "Balls03")["price"], 50);

  // A priced ball asks first, then is bought: the ball opens and the price leaves the balance.
  EXPECT_TRUE(first.dumps[3]["screens"]["confirm"].get<bool>());
  const json& bought = first.dumps[4];
  EXPECT_FALSE(bought["screens"]["confirm"].get<bool>());
  EXPECT_EQ(Card(bought, "Balls03")["state"], "OPEN");
  EXPECT_EQ(bought["coins"], 50);
  EXPECT_FALSE(bought["loading"].get<bool>());

  // A ball dearer than the balance brings the notice instead, and its close control hides it.
  EXPECT_TRUE(first.dumps[5]["screens"]["lowBalance"].get<bool>());
  EXPECT_FALSE(first.dumps[5]["screens"]["confirm"].get<bool>());
  EXPECT_EQ(first.dumps[5]["coins"], 50);
  EXPECT_FALSE(first.dumps[6]["screens"]["lowBalance"].get<bool>());

  // Launches two to five: no consent question and no rating prompt; the purchase was kept.
  for (int launch = 2; launch <= 5; ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch));
    Launch again = RunLaunch(dir.Path(), "frames 3\ndump\nseconds 6\ndump\n");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(again.dumps[0]["consent"].get<bool>());
    EXPECT_TRUE(again.dumps[0]["loading"].get<bool>());
    EXPECT_FALSE(again.dumps[1]["loading"].get<bool>());
    EXPECT_FALSE(again.dumps[1]["rating"].get<bool>());
    EXPECT_EQ(again.dumps[1]["coins"], 50);
  }

  // The sixth launch offers the rating prompt a second after the loading screen goes; Later
  // puts it away.
  Launch sixth = RunLaunch(
      dir.Path(),
      "seconds 4.5\ndump\nseconds 1\ndump\nframes 10\nclick RateLaterButton\nframes 10\ndump\n");
  ASSERT_EQ(sixth.status, 0) << sixth.err;
  EXPECT_FALSE(sixth.dumps[0]["rating"].get<bool>());
  EXPECT_TRUE(sixth.dumps[1]["rating"].get<bool>());
  EXPECT_FALSE(sixth.dumps[2]["rating"].get<bool>());
}

// Taps on BUY quicker than a frame apart, as a double or triple click in the window lands: the
// ball is bought once and the balance drops by its price once.
TEST(StoreFlow, ADoubleOrTripleTapOnBuyChargesOnce) {
  for (int taps : {2, 3}) {
    SCOPED_TRACE(std::to_string(taps) + " taps");
    testing_app::TempDir dir;
    app::GameOptions options;
    options.headless = true;
    options.dataDir = dir.Path().string();
    app::GameHost host(options);
    auto run = [&](const std::string& script) {
      std::istringstream in(script);
      std::ostringstream lines, err;
      EXPECT_EQ(app::RunScript(host, in, lines, err), 0) << err.str();
      std::vector<json> dumps;
      std::istringstream read(lines.str());
      for (std::string line; std::getline(read, line);) dumps.push_back(json::parse(line));
      return dumps;
    };
    auto opened =
        run("frames 3\nclick ConsentYesButton\nseconds 5\nclick StoreButton\nclick BallsTabButton\n"
            "click Balls03\nframes 12\ndump\n");
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0]["coins"], 100);
    ASSERT_TRUE(opened[0]["screens"]["confirm"].get<bool>());
    engine::GameObject* buy = host.world().ui().FindVisibleButton("BuyButton");
    ASSERT_NE(buy, nullptr);
    engine::Vec2 at = host.world().ui().RectOf(*buy).center;
    std::string tap =
        "press " + std::to_string(at.x) + " " + std::to_string(at.y) + "\nrelease\nframes 1\n";
    std::string script;
    for (int i = 0; i < taps; ++i) script += tap;
    auto after = run(script + "seconds 3\ndump\n");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["coins"], 50);
    EXPECT_EQ(Card(after[0], "Balls03")["state"], "OPEN");
    EXPECT_EQ(Card(after[0], "Balls04")["state"], "LOCKED") << "no other ball came with it";
    EXPECT_FALSE(after[0]["loading"].get<bool>());
    EXPECT_FALSE(after[0]["screens"]["confirm"].get<bool>());
    host.Shutdown();
  }
}

int OpenCards(const json& dump) {
  int open = 0;
  for (const json& card : dump["store"]["cards"]) open += card["state"] == "OPEN";
  return open;
}

// A ball bought, then the lucky-ball video watched (the local ad network): the draw costs
// nothing, and what the player is told matches what the store then shows.
TEST(StoreFlow, TheLuckyBallVideoAfterAPurchaseSaysWhatItGave) {
  testing_app::TempDir dir;
  app::GameOptions options;
  options.headless = true;
  options.localAds = true;
  options.dataDir = dir.Path().string();
  app::GameHost host(options);
  std::istringstream in(R"(frames 3
click ConsentYesButton
seconds 13
click AdCloseButton
frames 10
click StoreButton
click BallsTabButton
click Balls03
frames 12
click BuyButton
seconds 3
dump
click FreeBallButton
seconds 12
click AdCloseButton
frames 20
dump
)");
  std::ostringstream lines, err;
  ASSERT_EQ(app::RunScript(host, in, lines, err), 0) << err.str();
  host.Shutdown();
  std::vector<json> dumps;
  std::istringstream read(lines.str());
  for (std::string line; std::getline(read, line);) dumps.push_back(json::parse(line));
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0]["coins"], 50);
  EXPECT_EQ(Card(dumps[0], "Balls03")["state"], "OPEN");
  const json& after = dumps[1];
  EXPECT_EQ(after["coins"], 50) << "the video's ball costs nothing";
  ASSERT_TRUE(after["screens"]["popup"].get<bool>()) << "a watched video is not met with silence";
  EXPECT_EQ(after["popup"]["title"], AssetsManager::kDrawTitle);
  if (after["popup"]["message"] == AssetsManager::kDrawWonMessage)
    EXPECT_EQ(OpenCards(after), OpenCards(dumps[0]) + 1) << "the ball it names as won is open";
  else
    EXPECT_EQ(OpenCards(after), OpenCards(dumps[0]));
}

}  // namespace
