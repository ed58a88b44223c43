// The camera's follow rules and the timed mode's clock.
#include <gtest/gtest.h>

#include "engine/animation.h"
#include "gameplay/camera_follow_target.h"
#include "tests/gameplay/play_field.h"

namespace ringshot::testing {
namespace {

using engine::Vec3;

TEST(CameraFollowTarget, FollowsOnlyUpwardWhilePlayingAndSwitchedOn) {
  struct Case {
    const char* name;
    GameState state;
    bool active;
    float ballY;  // the camera stands at 0; the configured y offset is added to the ball
    bool moves;
  };
  // The camera aims at ballY + 3 and moves if that is above its own 0: ballY 2 gives 5, -3 gives
  // exactly 0 and -5 gives -2. The last four rows use the height that would move it, so the switch
  // or the game state alone holds it back.
  const Case cases[] = {{"playing, ball above", GameState::PLAYING, true, 2, true},
                        {"exactly at the camera's height", GameState::PLAYING, true, -3, false},
                        {"below", GameState::PLAYING, true, -5, false},
                        {"switched off", GameState::PLAYING, false, 2, false},
                        {"menu", GameState::MENU, true, 2, false},
                        {"paused", GameState::PAUSED, true, 2, false},
                        {"game over", GameState::GAMEOVER, true, 2, false}};
  for (const Case& c : cases) {
    TestField f({.configure = [](SetupConfig& s) { s.cameraYOffset = 3; }});
    auto* follow = f.field.cameraFollow;
    ASSERT_FLOAT_EQ(follow->yOffset, 3);
    f.ui->gameState = c.state;
    f.gm->notshoot = true;  // keep the ball where the case puts it
    follow->EnableDisableFollow(c.active);
    // The ball stands off centre so that the sideways follow is tested too: x moves by 1 * 0.2, or
    // stays at 0 along with y when a rule holds the camera.
    f.ball->gameObject().SetPosition({1, c.ballY, 0});
    f.Tick();
    Vec3 cam = f.gm->camObject->Position();
    if (c.moves) {
      // A fifth of the gap each frame at 30 frames a second with the default speed 6.
      EXPECT_FLOAT_EQ(cam.y, (c.ballY + 3) * 0.2f) << c.name;
      EXPECT_FLOAT_EQ(cam.x, 0.2f) << c.name;
    } else {
      EXPECT_EQ(cam, (Vec3{0, 0, -10})) << c.name;
    }
    EXPECT_EQ(cam.z, -10) << c.name;
  }
}

TEST(CameraFollowTarget, TheDeathShakesTheCameraAndFadesTheBall) {
  TestField f;
  f.gm->PlayerDeath();
  EXPECT_EQ(f.gm->camObject->GetComponent<engine::Animator>()->CurrentState(), "CameraShake");
  EXPECT_EQ(f.ball->gameObject().GetComponent<engine::Animator>()->CurrentState(), "PlayerDeath");
  // Six frames are 0.2 s, with the shake still under way. By frame 26 the offset must be back at
  // zero, or the view would stay displaced.
  f.Tick(6);
  EXPECT_NE(f.gm->camObject->visualOffset, (engine::Vec2{0, 0}));
  f.Tick(20);
  EXPECT_EQ(f.gm->camObject->visualOffset, (engine::Vec2{0, 0}));
  f.gm->ResetPlayerAnimation();
  EXPECT_EQ(f.ball->gameObject().GetComponent<engine::Animator>()->CurrentState(), "PlayerIdle");
  EXPECT_FLOAT_EQ(f.ball->gameObject().alpha, 1);
}

TEST(Timer, RollsOverAtSixtySecondsAndHoldsWhilePaused) {
  TestField f;
  f.ui->FastShot();
  EXPECT_TRUE(f.timer->isRunning);
  EXPECT_TRUE(f.ui->Timer->ActiveSelf());
  f.Tick(TestField::Frames(59));
  EXPECT_EQ(f.timerLabel->text, "00:59");
  f.Tick(TestField::Frames(1));
  EXPECT_EQ(f.timerLabel->text, "01:00");
  EXPECT_EQ(f.timer->Min(), 1);
  EXPECT_EQ(f.timer->Sec(), 0);
  // Thirty seconds of frames pass while paused and the label must stay at 01:00; one more second
  // after the pause gives 01:01.
  f.ui->ShowPauseMenu();
  f.Tick(TestField::Frames(30));
  f.ui->HidePauseMenu();
  EXPECT_EQ(f.timerLabel->text, "01:00");
  f.Tick(TestField::Frames(1));
  EXPECT_EQ(f.timerLabel->text, "01:01");
  // Minutes past 99 keep all their digits, while seconds are padded to two.
  EXPECT_EQ(Timer::Format(100, 5), "100:05");
}

TEST(Timer, StartingAgainRestartsFromZeroWithoutADoubleCount) {
  TestField f;
  f.ui->FastShot();
  f.Tick(TestField::Frames(5));
  // Called while the first count still runs. If both went on side by side, the label would be past
  // 00:03 after the next three seconds.
  f.timer->StartTimer();
  EXPECT_EQ(f.timerLabel->text, "00:00");
  f.Tick(TestField::Frames(3));
  EXPECT_EQ(f.timerLabel->text, "00:03");
}

TEST(Timer, TheEndlessModeHidesAndEndsTheCount) {
  TestField f;
  f.ui->FastShot();
  f.Tick(TestField::Frames(4));
  f.ui->ShowMainMenu();
  f.ui->EndlessRoad();
  EXPECT_FALSE(f.ui->Timer->ActiveSelf());
  f.Tick(TestField::Frames(3));
  // The three seconds in endless mode add nothing, and the four counted before are kept rather
  // than cleared.
  EXPECT_EQ(f.timer->Sec(), 4);
}

TEST(Timer, ARestartedTimedRunIsTimedFromZero) {
  TestField f;
  f.ui->FastShot();
  f.Tick(TestField::Frames(20));
  f.ui->ShowPauseMenu();
  f.gm->RestartGame();
  // Read with no Tick in between, so the label must be reset by the time RestartGame returns.
  EXPECT_EQ(f.timerLabel->text, "00:00");
  f.Tick(TestField::Frames(2));
  EXPECT_EQ(f.timerLabel->text, "00:02");
}

TEST(Timer, AContinuedTimedRunKeepsCounting) {
  TestField f;
  f.ui->FastShot();
  f.Tick(TestField::Frames(12));
  f.score->currentScore = 15;
  f.gm->GameOver();
  f.Tick(TestField::Frames(3));  // the in-play screen, and the clock with it, are hidden
  EXPECT_EQ(f.timerLabel->text, "00:12");
  f.ui->ContinueRewarded(true);
  f.Tick(TestField::Frames(2));
  // 12 s before the game over plus 2 s after the continue; the 3 s in between are not counted.
  EXPECT_EQ(f.timerLabel->text, "00:14");
}

}  // namespace
}  // namespace ringshot::testing
