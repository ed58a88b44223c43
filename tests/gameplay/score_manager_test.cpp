// Score, best score and the writes and statistic posts at the end of a run.
#include <gtest/gtest.h>

#include "economy/pref_manager.h"
#include "tests/gameplay/play_field.h"

namespace ringshot::testing {
namespace {

// Ends runs on a TestField and checks what that leaves in three places: the local values and
// labels, the statistics posted to the backend, and the player's document. Scores are set by hand,
// and a run ends through GameOver or by calling the score manager's update methods directly.
// Labels and posts are checked right after the call, but the document is read only after Settle,
// because its writes finish later. One case sets the wallet's hooks, which take over the writes
// that otherwise go to the document.
TEST(ScoreManager, ATimedRunPostsItsTimeAndScoreAndWritesTheTime) {
  TestField f;
  f.values->CurrentTrophy = "40";
  f.ui->FastShot();
  EXPECT_EQ(f.timerLabel->text, "00:00");
  f.Tick(TestField::Frames(70));
  ASSERT_EQ(f.timerLabel->text, "01:10");
  f.score->currentScore = 25;
  f.gm->GameOver();
  ASSERT_EQ(f.backend->posted.size(), 1u);
  EXPECT_EQ(f.backend->posted[0].statisticName, "FastShot");
  // 01:10 is 70 seconds, so with the score of 25 the post is -95: a longer time gives a lower
  // value.
  EXPECT_EQ(f.backend->posted[0].value, -(25 + 70));
  f.Settle();
  services::FieldMap doc = f.PlayerDocument();
  EXPECT_EQ(doc["Time"].ToText(), "01:10");
  EXPECT_EQ(doc["Trophies"].ToText(), "40");  // the best, not the run's score
  EXPECT_EQ(doc["TotalCoin"].ToText(), "100");
}

TEST(ScoreManager, TheBestOnlyRises) {
  struct Case {
    std::int32_t best, run, after;
  };
  // A better, an equal and a worse run. The post carries the best as well, so a run of 12 against
  // 20 posts 20.
  for (const Case& c : {Case{20, 25, 25}, Case{20, 20, 20}, Case{20, 12, 20}}) {
    TestField f;
    f.values->CurrentTrophy = std::to_string(c.best);
    f.ui->EndlessRoad();
    f.score->currentScore = c.run;
    f.gm->GameOver();
    EXPECT_EQ(f.values->CurrentTrophy, std::to_string(c.after)) << c.run;
    EXPECT_EQ(f.score->highScoreLabel->text, std::to_string(c.after));
    EXPECT_EQ(f.score->highScoreGameOverLabel->text, std::to_string(c.after));
    EXPECT_EQ(f.score->currentScoreGameOverLabel->text, std::to_string(c.run));
    ASSERT_EQ(f.backend->posted.size(), 1u);
    EXPECT_EQ(f.backend->posted[0].statisticName, "Trophies");
    EXPECT_EQ(f.backend->posted[0].value, c.after);
    f.Settle();
    EXPECT_EQ(f.PlayerDocument()["Trophies"].AsInt(), c.after);
  }
}

TEST(ScoreManager, EveryUpdateWritesTheConfiguredHighScoreKeyAndRefreshesTheWallet) {
  TestField f({.configure = [](SetupConfig& c) { c.highScore = 7; }});
  int refreshed = 0;
  f.score->updatedata = [&] { ++refreshed; };
  // 99 is higher than the configured 7, so finding 7 afterwards shows a plain overwrite and not a
  // maximum.
  PrefManager::SetInt(PrefKeys::HighScore, 99);
  f.score->UpdateHighScore();
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::HighScore), 7);
  f.Settle();
  EXPECT_EQ(refreshed, 1);
}

TEST(ScoreManager, NothingIsWrittenBeforeThePlayerDataIsLoaded) {
  TestField f({.configure = {}, .loaded = false});
  f.score->currentScore = 30;
  f.score->UpdateHighScore();
  f.score->UpdateCoin();
  f.Settle();
  EXPECT_TRUE(f.backend->posted.empty());
  EXPECT_TRUE(f.PlayerDocument().empty());
  // A score of 30 would beat an empty best, so the local value is held back too.
  EXPECT_EQ(f.values->CurrentTrophy, "");
}

TEST(ScoreManager, AFailedPostChangesNothingLocal) {
  TestField f;
  f.backend->failStatistics = true;
  f.values->CurrentTrophy = "3";
  f.ui->EndlessRoad();
  f.score->currentScore = 11;
  f.gm->GameOver();
  f.Settle();
  // The rise from 3 to 11 neither waits for the backend's answer nor is undone by it.
  EXPECT_EQ(f.values->CurrentTrophy, "11");
}

TEST(ScoreManager, ScoreLabelFollowsTheRun) {
  TestField f;
  EXPECT_EQ(f.score->currentScoreLabel->text, "0");
  f.score->UpdateScore(1);
  f.score->UpdateScore(1);
  EXPECT_EQ(f.score->currentScoreLabel->text, "2");
  f.score->ResetCurrentScore();
  EXPECT_EQ(f.score->currentScore, 0);
  EXPECT_EQ(f.score->currentScoreLabel->text, "0");
}

TEST(ScoreManager, WithAWalletTheRecordWritesGoThroughIt) {
  TestField f;
  std::vector<std::int32_t> credited, stored;
  f.score->creditPickup = [&](std::int32_t amount) { credited.push_back(amount); };
  f.score->storeHighScore = [&](std::int32_t best) { stored.push_back(best); };
  services::FieldMap before = f.PlayerDocument();
  f.values->WinCoinAmount = 10;
  f.score->UpdateCoin();
  // The best must be below the run's 8, or UpdateHighScore would have no new record to store.
  f.values->CurrentTrophy = "5";
  f.score->currentScore = 8;
  f.score->UpdateHighScore();
  f.Settle();
  EXPECT_EQ(credited, std::vector<std::int32_t>{10});  // the pickup, not the local total
  EXPECT_EQ(stored, std::vector<std::int32_t>{8});
  EXPECT_EQ(f.values->totalCoin, "110");  // the labels still show the pickup at once
  EXPECT_EQ(f.PlayerDocument(), before);  // nothing written behind the wallet's back
}

}  // namespace
}  // namespace ringshot::testing
