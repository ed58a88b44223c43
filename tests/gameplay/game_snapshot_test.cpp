// The state snapshot behind the headless `dump` line.
#include <gtest/gtest.h>

#include "engine/renderer.h"
#include "gameplay/game_snapshot.h"
#include "kit/info_popup.h"
#include "tests/gameplay/play_field.h"

namespace ringshot::testing {
namespace {

// Each call reads the field as it stands at that moment, so a test takes a fresh snapshot after
// changing something and does not look at the old one again.
GameSnapshot Take(TestField& f) {
  return GameSnapshot::Take(
      {f.world(), f.field, *f.ui, *f.score, *f.values, f.timer, f.screens.infoPopup});
}

TEST(GameSnapshot, RecordNumbersAreWholeDecimalsOrNothing) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // The whole text has to be the number: "12x" fails on its tail and " 5" on its leading space.
  // The last case is past 2147483647, the largest 32-bit int, and gives nothing, not a clamped or
  // wrapped value.
  const Case cases[] = {{"0", 0},
                        {"100", 100},
                        {"-3", -3},
                        {"", std::nullopt},
                        {"12x", std::nullopt},
                        {" 5", std::nullopt},
                        {"99999999999", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(GameSnapshot::Decimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(GameSnapshot, FollowsTheRunAndKeepsItsFieldNames) {
  TestField f;
  GameSnapshot menu = Take(f);
  EXPECT_EQ(menu.state, "MENU");
  EXPECT_EQ(menu.best, 0);
  // TestField puts the texts "0" and "100" into the best and the balance before its first frame,
  // and the snapshot turns them into numbers.
  EXPECT_EQ(menu.coins, 100);
  EXPECT_TRUE(menu.screens.mainMenu);
  EXPECT_FALSE(menu.screens.gameplay || menu.screens.modeChooser || menu.screens.popup);
  ASSERT_EQ(menu.circles.size(), 2u);
  // Circles come in rising id order; the label check below relies on circles[1] being the same
  // circle as Circles()[1].
  EXPECT_LT(menu.circles[0].id, menu.circles[1].id);
  EXPECT_TRUE(menu.circles[0].inside);

  f.ui->FastShot();
  // Hold only feeds the pointer events. The shot is made when the next frame reads them, so the
  // tick has to come before the snapshot.
  f.Hold();
  f.Tick();
  GameSnapshot play = Take(f);
  EXPECT_EQ(play.state, "PLAYING");
  EXPECT_EQ(play.gameType, "FastShotRoad");
  EXPECT_EQ(play.shots, 1u);
  EXPECT_EQ(play.bullets, 1);
  EXPECT_TRUE(play.screens.gameplay);
  EXPECT_FALSE(play.screens.mainMenu);
  EXPECT_TRUE(play.timer.shown);
  EXPECT_EQ(play.timer.text, f.timerLabel->text);

  // A hidden value label reads as empty, whatever its text.
  ASSERT_EQ(play.circles[1].label, std::to_string(play.circles[1].value));
  Obstacle& next = *f.Circles()[1];
  ASSERT_NE(next.textMesh, nullptr);
  next.textMesh->visible = false;
  EXPECT_EQ(Take(f).circles[1].label, "");

  nlohmann::json j = play.ToJson();
  std::vector<std::string> keys;
  // nlohmann::json keeps object keys sorted, so the expected list is alphabetical. A key added,
  // dropped or renamed fails here.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ball", "best", "bullets", "camera", "circles",
                                            "coinCounter", "coins", "consent", "countdown",
                                            "gameType", "loading", "popup", "rating", "score",
                                            "screens", "shots", "state", "store", "timer"}));
  // The sizes pin how many fields the nested objects have, so a new field in one of them needs its
  // number raised here.
  EXPECT_EQ(j["ball"].size(), 6u);
  EXPECT_EQ(j["circles"][0].size(), 10u);
  EXPECT_EQ(j["screens"].size(), 10u);
  // Without an economy component the store is empty and none of its panels shows.
  EXPECT_EQ(j["store"],
            (nlohmann::json{{"cards", nlohmann::json::array()}, {"inventoryloaded", false}}));
  EXPECT_FALSE(j["loading"].get<bool>() || j["consent"].get<bool>() || j["rating"].get<bool>());
}

TEST(GameSnapshot, BeforeTheRecordLoadsBestAndCoinsAreNull) {
  FieldOptions options;
  // With this off, TestField leaves both texts unset. The output must then say null, which a
  // reader can tell apart from a real 0.
  options.loaded = false;
  TestField f(options);
  nlohmann::json j = Take(f).ToJson();
  EXPECT_TRUE(j["best"].is_null());
  EXPECT_TRUE(j["coins"].is_null());
}

TEST(GameSnapshot, ThePopupsTextShowsOnlyWhileItIsUp) {
  TestField f;
  f.ui->WatchAdsForContinue();
  GameSnapshot up = Take(f);
  EXPECT_TRUE(up.screens.popup);
  EXPECT_EQ(up.popup.title, "Advertisement");
  // No frame runs between hiding and the next snapshot, so the popup has to count as down at once.
  f.screens.infoPopup->Hide(false);
  GameSnapshot down = Take(f);
  EXPECT_FALSE(down.screens.popup);
  EXPECT_EQ(down.popup.title, "");
}

}  // namespace
}  // namespace ringshot::testing
