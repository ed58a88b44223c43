// The game-wide values and the set-up file.
#include <gtest/gtest.h>

#include "economy/pref_manager.h"
#include "tests/gameplay/play_field.h"

namespace ringshot::testing {
namespace {

using namespace std::chrono;

TEST(GlobalValues, LastDayOfTheMonth) {
  struct Case {
    year_month_day today;
    int last;
  };
  // The February rows cover the Gregorian leap rule: 2024 divides by 4 and has 29 days, 2100
  // divides by 100 but not by 400 and has 28, and 2000 divides by 400 and has 29.
  const Case cases[] = {{2024y / January / 31, 31},  {2024y / February / 1, 29},
                        {2024y / February / 29, 29}, {2023y / February / 14, 28},
                        {2024y / April / 30, 30},    {2023y / December / 5, 31},
                        {2100y / February / 3, 28},  {2000y / February / 3, 29}};
  for (const Case& c : cases)
    EXPECT_EQ(GlobalValues::getlastdate(c.today), c.last)
        << static_cast<int>(c.today.year()) << "-" << static_cast<unsigned>(c.today.month()) << "-"
        << static_cast<unsigned>(c.today.day());
  // Without a date the result is not fixed by the test, so only the range that fits every month is
  // checked.
  int today = GlobalValues::getlastdate();
  EXPECT_GE(today, 28);
  EXPECT_LE(today, 31);
}

// The play field reads the game's values and counts into the game's score through their faces
// (PlayValues, RunScore): the game's own while they live, nothing once their world is gone.
TEST(GlobalValues, TheFieldsFacesAreTheGamesValuesAndScoreUntilTheirWorldIsGone) {
  {
    // The set-up is edited before the field is built, so the 7 reaches the values by the normal
    // route. The field lives in its own block so that its destructor has run before the two null
    // checks at the end.
    TestField f([] {
      FieldOptions o;
      o.configure = [](SetupConfig& c) { c.WinCoinAmount = 7; };
      return o;
    }());
    EXPECT_EQ(PlayValues::Instance, f.values);
    EXPECT_EQ(RunScore::Instance, f.score);
    EXPECT_EQ(PlayValues::Instance->WinCoinAmount, 7);
    RunScore::Instance->UpdateCoin();  // as a coin circle does
    EXPECT_EQ(f.score->runCoins, 7);
    // The balance is kept as text: "100" from TestField plus the reward of 7 gives "107".
    EXPECT_EQ(f.values->totalCoin, "107");  // and the game's part credits the player
  }
  EXPECT_EQ(PlayValues::Instance, nullptr);
  EXPECT_EQ(RunScore::Instance, nullptr);
}

TEST(GlobalValues, AFreshInstallChoosesTheFirstBall) {
  TestField f;
  // The TestField constructor clears the preferences, so there is no stored choice to read; the
  // default is also written back to them.
  EXPECT_EQ(f.values->currentBottle, "Balls01");
  EXPECT_EQ(PrefManager::GetString(PrefKeys::CurrentBalls), "Balls01");
}

TEST(GlobalValues, AChosenBallIsKeptAndASecondInstanceIsDiscarded) {
  TestField f;
  // This is stored after the field was built, so f.values does not take it up; only the instance
  // made at the end of the test reads it.
  PrefManager::SetString(PrefKeys::CurrentBalls, "Balls05");
  engine::GameObject& second = f.world().CreateObject("GlobalValues2");
  const engine::ObjectId secondId = second.Id();  // the object itself is gone after the tick
  auto& other = second.AddComponent<GlobalValues>();
  // The value differs from the field's 10, so it would show below if the second instance had taken
  // over.
  other.WinCoinAmount = 999;
  f.Tick();
  EXPECT_EQ(GlobalValues::Instance, f.values);
  EXPECT_EQ(f.world().Get(secondId), nullptr);
  EXPECT_EQ(f.values->WinCoinAmount, 10);

  // A new start reads the stored choice.
  GlobalValues::Instance = nullptr;
  // With the static pointer cleared, this one does not count as a duplicate. The stored ball is
  // read while the component is added, since no frame runs before the check.
  auto& again = f.world().CreateObject("GlobalValues3").AddComponent<GlobalValues>();
  EXPECT_EQ(again.currentBottle, "Balls05");
  // The field's own instance goes back in place before the destructor takes the world down.
  GlobalValues::Instance = f.values;
}

TEST(GlobalValues, PlayerDataReloadsTheBalanceOnlyWhenTheRecordExists) {
  TestField f;
  f.values->totalCoin = "100";
  f.values->GetPlayerData();
  f.Settle();
  EXPECT_EQ(f.values->totalCoin, "100");

  // The document is named after PlayerName and myPlayfabId joined by an underscore, which
  // TestField sets to "Tester" and "P1". Under another name the reload would not find it.
  f.store->Collection("PlayerId")
      .Document("Tester_P1")
      .SetMergeAll({{"TotalCoin", "250"}, {"Trophies", 33}});
  f.values->GetPlayerData();
  // The store answers later, so the new balance can only be relied on once Settle has let the
  // answer arrive.
  f.Settle();
  EXPECT_EQ(f.values->totalCoin, "250");
  EXPECT_EQ(f.values->lastRecord.Trophies, 33);
}

TEST(GlobalValues, SavePlayerMarksTheSignIn) {
  TestField f;
  // The flag is checked without a tick or a wait, so it must be set within the call itself and not
  // when the store answers.
  f.values->SavePlayer();
  EXPECT_TRUE(f.values->loggedIn);
}

TEST(SetupConfig, TheShippedFileLoadsAndConfigures) {
  SetupConfig c = SetupConfig::Load(SetupConfig::DefaultPath());
  EXPECT_FALSE(c.Colors().empty());
  // An optional set-up value must be known to be present before it is dereferenced, hence ASSERT
  // and not EXPECT.
  ASSERT_TRUE(c.playerSpeed);
  EXPECT_GT(*c.playerSpeed, 0);
  EXPECT_EQ(c.balls.front(), "Balls01");
  // TestField loads the same default file, so what the built field holds can be compared with c
  // directly.
  TestField f;
  EXPECT_EQ(f.gm->playerSpeed, *c.playerSpeed);
  EXPECT_EQ(f.gm->colorTable.size(), c.colorTable.size());
  // There is one bullet template for each ball in the list.
  EXPECT_EQ(f.ball->Bullets.size(), c.balls.size());
}

TEST(SetupConfig, BadFilesAreNamedClearly) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {{"{", "not valid JSON"},
                        {"[1]", "one JSON object"},
                        {R"({"colorTable": []})", "\"colorTable\" must hold at least one colour"},
                        {R"({"colorTable": ["#12345Z"]})", "\"colorTable\" holds a bad colour"},
                        {R"({"playerSpeed": "fast"})", "\"playerSpeed\" must be a whole number"},
                        {R"({"Matchendtime": true})", "\"Matchendtime\" must be a number"},
                        {R"({"usekeyboard": 1})", "\"usekeyboard\" must be true or false"},
                        {R"({"CoinObstacle_Min": 9, "CoinObstacle_Max": 5})",
                         "\"CoinObstacle_Max\" must not be below"},
                        {R"({"balls": ["Balls01", 2]})", "\"balls\" must hold texts only"}};
  for (const Case& c : cases) {
    try {
      SetupConfig::ParseText(c.text, "setup.json");
      // This is reached only when ParseText did not throw, so a bad text that is accepted fails
      // the test instead of passing unnoticed.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const SetupError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // Searching backwards from position 0 can match only at the start, so the message has to
      // begin with the name given to ParseText.
      EXPECT_EQ(std::string(e.what()).rfind("setup.json", 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(SetupConfig::Load("/nonexistent/setup.json"), SetupError);
}

TEST(SetupConfig, LeftOutValuesKeepTheClassDefaultsAndOtherKeysStay) {
  SetupConfig c =
      SetupConfig::ParseText(R"({"colorTable": ["#ffffff"], "ui": {"accent": "#ff0000"}})");
  EXPECT_FALSE(c.Matchendtime);
  EXPECT_EQ(c.raw["ui"]["accent"], "#ff0000");
  // The fourth pair of digits is alpha: hex 80 is 128, and 128 / 255 is about 0.502.
  EXPECT_EQ(SetupConfig::ParseColor("#FF000080"), (engine::Color{1, 0, 0, 128 / 255.0f}));
}

}  // namespace
}  // namespace ringshot::testing
