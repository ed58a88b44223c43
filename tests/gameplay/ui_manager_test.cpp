// Screens and game state: the continue countdown, small scores, a continue, pause and settings.
#include <gtest/gtest.h>

#include "kit/info_popup.h"
#include "tests/gameplay/play_field.h"

namespace ringshot::testing {
namespace {

// Drives the UI manager between menu, run, game over, pause and settings, and checks the game
// state, the active screen objects and the clock's timeScale. Time advances in frames through Tick
// and TickUntil, so the countdown is measured in frames. Scores are set by hand before GameOver,
// because the score decides whether the game-over screen or the menu follows. The ad cases script
// whether a video is ready and how it ends, then read counters and callbacks. The helper here
// counts click sounds, by which the guard test knows that a refused call did nothing.
int Clicks(TestField& f) {
  return static_cast<int>(
      std::count(f.audio.effects.begin(), f.audio.effects.end(), "ButtonClick"));
}

TEST(UIManager, CountdownRunsTenToZeroAndTheMenuReturnsAfterElevenSeconds) {
  TestField f;
  f.ui->EndlessRoad();
  // The countdown needs a score of at least 10; with 9 or less GameOver would lead straight to the
  // menu.
  f.score->currentScore = 14;
  f.gm->GameOver();
  ASSERT_EQ(f.ui->gameState, GameState::GAMEOVER);
  EXPECT_TRUE(f.ui->gameOverGui->ActiveSelf());
  EXPECT_FALSE(f.ui->gameplayGui->ActiveSelf());
  std::vector<std::string> texts{f.countdownLabel->text};
  std::vector<float> fills{f.countdownRing->fillAmount};
  int frames = 0;
  // The limit of 400 ends the loop if the menu never comes, and the checks below then fail instead
  // of the test hanging.
  while (f.ui->gameState == GameState::GAMEOVER && frames < 400) {
    f.Tick();
    ++frames;
    if (f.countdownLabel->text != texts.back()) {
      texts.push_back(f.countdownLabel->text);
      // The ring is sampled in the frame its label changes, so fills[i] belongs to texts[i].
      fills.push_back(f.countdownRing->fillAmount);
    }
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}));
  EXPECT_FLOAT_EQ(fills[0], 1);
  // Index 5 holds the label "5", and 5 of 10 seconds left is half a ring.
  EXPECT_FLOAT_EQ(fills[5], 0.5f);
  EXPECT_FLOAT_EQ(fills[10], 0);
  EXPECT_EQ(frames, TestField::Frames(11));
  EXPECT_EQ(f.ui->gameState, GameState::MENU);
  EXPECT_TRUE(f.ui->mainMenuGui->ActiveSelf());
}

TEST(UIManager, ARunOfNineOrLessGoesStraightToTheMenu) {
  // 9 is the last score that skips the game-over screen and 10 the first that shows it; 0 is the
  // lowest result and is still stored as the best.
  for (std::int32_t runScore : {0, 9, 10}) {
    TestField f;
    f.ui->EndlessRoad();
    f.score->currentScore = runScore;
    f.gm->GameOver();
    bool gameOver = runScore >= 10;
    EXPECT_EQ(f.ui->gameState, gameOver ? GameState::GAMEOVER : GameState::MENU) << runScore;
    EXPECT_EQ(f.ui->gameOverGui->ActiveSelf(), gameOver) << runScore;
    // A short run still keeps its result as the best, before the menu zeroes the score.
    EXPECT_EQ(f.values->CurrentTrophy, std::to_string(runScore)) << runScore;
  }
}

TEST(UIManager, AContinueResumesTheRunInPlace) {
  TestField f;
  f.ui->EndlessRoad();
  f.score->currentScore = 20;
  // Shields are raised on all circles so that the continue can be seen to lower them.
  for (Obstacle* c : f.Circles()) c->shield = true;
  f.gm->some(nullptr);
  // The state is waited for, up to 200 frames, because this run is not ended by a direct GameOver.
  ASSERT_TRUE(f.TickUntil([&] { return f.ui->gameState == GameState::GAMEOVER; }, 200));
  engine::Vec3 ballAt = f.ball->gameObject().Position();
  std::size_t circles = f.Circles().size();

  // An unrewarded video must leave the game-over screen up, so the player can still continue
  // afterwards.
  f.ui->ContinueRewarded(false);
  EXPECT_EQ(f.ui->gameState, GameState::GAMEOVER);

  f.ui->ContinueRewarded(true);
  EXPECT_EQ(f.ui->gameState, GameState::PLAYING);
  EXPECT_FALSE(f.gm->notshoot);
  EXPECT_TRUE(f.ui->gameplayGui->ActiveSelf());
  EXPECT_FALSE(f.ui->gameOverGui->ActiveSelf());
  for (Obstacle* c : f.Circles()) EXPECT_FALSE(c->shield);
  EXPECT_EQ(f.score->currentScore, 20);
  EXPECT_EQ(f.ball->gameObject().Position(), ballAt);
  EXPECT_EQ(f.Circles().size(), circles);
  // The countdown is over: no menu 11 s later; and shooting works again.
  f.Tick(TestField::Frames(12));
  EXPECT_EQ(f.ui->gameState, GameState::PLAYING);
  f.Hold();
  f.Tick();
  EXPECT_EQ(f.gm->ShotsFired(), 1u);
}

TEST(UIManager, WithoutAVideoTheContinueAndCoinsButtonsShowTheInfoPopup) {
  for (bool coins : {false, true}) {
    TestField f;
    AdmobBanner& ads = *AdmobBanner::admob;
    // These stand for an earlier request. If the refused call set its own ad type or callback, the
    // checks at the end would find them replaced.
    ads.GameAds = AdmobBanner::WatchAdsType::shop;
    ads.pendingCallback_coins = [](bool) {};
    if (coins)
      f.ui->Watchadsforcoins();
    else
      f.ui->WatchAdsForContinue();
    InfoPopup* popup = InfoPopup::Instance();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->IsShowing());
    EXPECT_EQ(popup->Title(), "Advertisement");
    EXPECT_EQ(popup->Message(), "Ads Not Ready....Please Try Again Later");
    // No video was asked for, and every slot is as it was.
    EXPECT_EQ(f.ads.shows, 0);
    EXPECT_EQ(ads.GameAds, AdmobBanner::WatchAdsType::shop);
    EXPECT_TRUE(ads.pendingCallback_coins);
    EXPECT_FALSE(ads.pendingCallback);
    EXPECT_FALSE(ads.pendingCallback_store);
  }
}

// A video watched pays or resumes; one that fails to show does neither.
TEST(UIManager, TheCoinsAndContinueVideosAnswerThroughTheController) {
  TestField f;
  f.ads.ready = true;
  int paid = 0;
  f.ui->addCash = [&](const std::string& currency, int amount) {
    EXPECT_EQ(currency, "CN");
    paid += amount;
  };
  // One answer is used for each video: the first is not rewarded and pays nothing, the second pays
  // once.
  f.ads.answers = {false, true};
  f.ui->Watchadsforcoins();
  f.Tick();
  EXPECT_EQ(paid, 0);
  f.ui->Watchadsforcoins();
  f.Tick();
  EXPECT_EQ(paid, f.values->adsreward);
  // Without this check a configured reward of 0 would let the comparison above pass with nothing
  // paid.
  EXPECT_GT(paid, 0);
}

TEST(UIManager, AnInterstitialLoadedEarlierShowsWhenARunStarts) {
  TestField f;
  f.ui->EndlessRoad();
  EXPECT_EQ(f.ads.loads, 1);
  EXPECT_EQ(f.ads.interstitials, 0);  // none loaded yet: the load serves a later start
  f.ui->ShowMainMenu();
  // Set by hand as if the load asked for by the first run had finished, so the next start has
  // something to show.
  f.ads.interstitialReady = true;
  f.ui->FastShot();
  EXPECT_EQ(f.ads.interstitials, 1);
  EXPECT_EQ(AdmobBanner::admob->interstitialShown, 1);
}

TEST(UIManager, TheCoinsVideoPaysTheConfiguredReward) {
  TestField f;
  std::vector<std::pair<std::string, int>> paid;
  f.ui->addCash = [&](const std::string& currency, int amount) {
    paid.push_back({currency, amount});
  };
  f.ui->CoinsRewarded(false);
  f.ui->CoinsRewarded(true);
  // A single entry proves both halves: the unrewarded call added nothing and the rewarded one paid
  // exactly once.
  EXPECT_EQ(paid,
            (std::vector<std::pair<std::string, int>>{{"CN", f.config.adsreward.value_or(0)}}));
}

// Closing settings returns to the state it was opened from, with the clock running again.
TEST(UIManager, ClosingSettingsReturnsToWhereItWasOpened) {
  struct Case {
    const char* name;
    // Brings a fresh field to the state that settings are opened from; the menu case does nothing
    // because a new field is already there.
    std::function<void(TestField&)> reach;
    GameState from;
  };
  std::vector<Case> cases{
      {"menu", [](TestField&) {}, GameState::MENU},
      {"playing", [](TestField& f) { f.ui->EndlessRoad(); }, GameState::PLAYING},
      {"game over",
       [](TestField& f) {
         f.ui->EndlessRoad();
         // 30 keeps the run on the game-over screen; a score below 10 would end in the menu and
         // repeat the first case.
         f.score->currentScore = 30;
         f.gm->GameOver();
       },
       GameState::GAMEOVER},
  };
  for (const Case& c : cases) {
    TestField f;
    c.reach(f);
    f.ui->showsettings();
    EXPECT_EQ(f.ui->gameState, GameState::PAUSED) << c.name;
    EXPECT_EQ(f.world().clock().timeScale, 0) << c.name;
    f.ui->HideSettings();
    EXPECT_EQ(f.ui->gameState, c.from) << c.name;
    EXPECT_EQ(f.world().clock().timeScale, 1) << c.name;
    EXPECT_FALSE(f.ui->settings->ActiveSelf()) << c.name;
  }
  // Behind the menu nothing moves or fires after settings were closed.
  TestField f;
  f.ui->showsettings();
  f.ui->HideSettings();
  // Holding the pointer is what fires a shot during a run, so 20 frames of it without one show
  // that the menu blocks play even with the clock running.
  f.Hold();
  f.Tick(20);
  EXPECT_EQ(f.gm->ShotsFired(), 0u);
  EXPECT_FALSE(f.gm->movingPlayer);
}

TEST(UIManager, ThePauseScreenReturnsToWhereItWasOpened) {
  TestField f;
  f.ui->EndlessRoad();
  f.ui->ShowPauseMenu();
  EXPECT_EQ(f.world().clock().timeScale, 0);
  f.ui->HidePauseMenu();
  EXPECT_EQ(f.ui->gameState, GameState::PLAYING);
  // The same pair of calls from the menu must end in MENU, so the state to return to is the one
  // found on opening and not always PLAYING.
  f.ui->ShowMainMenu();
  f.ui->ShowPauseMenu();
  f.ui->HidePauseMenu();
  EXPECT_EQ(f.ui->gameState, GameState::MENU);
  EXPECT_EQ(f.world().clock().timeScale, 1);
}

TEST(UIManager, GuardsOfPauseAndSettings) {
  TestField f;
  f.ui->EndlessRoad();
  f.ui->ShowPauseMenu();
  // Clears the click of the pause that was accepted, so the count covers just the two refused
  // calls.
  f.audio.effects.clear();
  f.ui->ShowPauseMenu();
  f.ui->showsettings();
  EXPECT_EQ(Clicks(f), 0);
  EXPECT_FALSE(f.ui->settings->ActiveSelf());
  // The menu from the pause screen restores the clock.
  f.ui->ShowMainMenu();
  EXPECT_EQ(f.world().clock().timeScale, 1);
  EXPECT_EQ(f.ui->gameState, GameState::MENU);
  EXPECT_EQ(f.score->currentScore, 0);
  f.audio.effects.clear();
  // Settings are not open here, so closing them must neither click nor change the state.
  f.ui->HideSettings();
  EXPECT_EQ(Clicks(f), 0);
  EXPECT_EQ(f.ui->gameState, GameState::MENU);
}

TEST(UIManager, TheMenuRebuildsTheFieldAndANewRunStartsStill) {
  TestField f;
  f.ui->EndlessRoad();
  // Launches the ball directly, so that the run is left while it is still moving.
  f.gm->readyToShoot = true;
  f.Tick(3);  // mid-flight
  ASSERT_TRUE(f.gm->movingPlayer);
  f.ui->ShowPauseMenu();
  f.ui->ShowMainMenu();
  f.Tick();
  // Two circles are the field of a fresh run; circles left over from the old one would raise the
  // count.
  ASSERT_EQ(f.Circles().size(), 2u);
  f.ui->EndlessRoad();
  f.Tick(10);
  // The left run's flight does not carry the new run's ball off on its own.
  EXPECT_EQ(f.ball->gameObject().Position(), (engine::Vec3{0, -3, 0}));
  EXPECT_FALSE(f.gm->movingPlayer);
}

TEST(UIManager, IsButtonSeesButtonsOnly) {
  TestField f;
  f.ui->EndlessRoad();
  f.world().input().FeedPointerMove({490, 50});
  // A frame is run after each pointer move before IsButton is asked, so that the new position has
  // been taken in.
  f.Tick();
  EXPECT_TRUE(f.ui->IsButton());
  f.world().input().FeedPointerMove({270, 600});
  f.Tick();
  EXPECT_FALSE(f.ui->IsButton());
}

}  // namespace
}  // namespace ringshot::testing
