// The game controller: starting field, shots, flights, the end of a run and leaving one.
#include <gtest/gtest.h>

#include "engine/physics.h"
#include "engine/renderer.h"
#include "gameplay/camera_follow_target.h"
#include "gameplay/shield.h"
#include "tests/gameplay/play_field.h"

namespace ringshot::testing {
namespace {

using engine::Vec2;
using engine::Vec3;

int Count(const std::vector<std::string>& clips, const std::string& clip) {
  return static_cast<int>(std::count(clips.begin(), clips.end(), clip));
}

// B's shields out of the way, so shots from A reach it.
void ClearShields(TestField& f, Obstacle& circle) {
  for (auto* s : circle.Shields()) f.world().Destroy(s);
  f.Tick();
}

TEST(GameManager, StartingField) {
  TestField f;
  auto circles = f.Circles();
  ASSERT_EQ(circles.size(), 2u);
  Obstacle& a = *circles[0];
  Obstacle& b = *circles[1];
  EXPECT_EQ(a.gameObject().Position(), (Vec3{0, -3, 0}));
  EXPECT_EQ(b.gameObject().Position(), (Vec3{0, 3, 0}));
  EXPECT_EQ(a.Id(), 0);
  EXPECT_EQ(a.Value(), 0);
  EXPECT_FALSE(a.textMesh->visible);
  EXPECT_TRUE(a.Shields().empty());
  EXPECT_EQ(b.Id(), 1);
  EXPECT_EQ(b.Value(), 3);
  EXPECT_EQ(b.textMesh->text, "3");
  EXPECT_EQ(b.Shields().size(), 2u);
  EXPECT_EQ(f.ball->gameObject().Position(), a.gameObject().Position());
  EXPECT_EQ(f.ball->targetPos, (Vec2{0, 3}));
  EXPECT_EQ(f.gm->camObject->Position(), (Vec3{0, 0, -10}));
  EXPECT_EQ(f.ball->Renderer()->color, a.GetColor());
  EXPECT_TRUE(f.gm->readyToShoot);
  EXPECT_EQ(f.ui->gameState, GameState::MENU);
  EXPECT_FLOAT_EQ(f.gm->Step(), 24.0f / 30.0f);
  EXPECT_EQ(f.world().physics().Gravity(), (Vec2{0, 0}));
}

TEST(GameManager, StartingAModeClearsTheFlightFlagAndClicksTwice) {
  TestField f;
  f.audio.effects.clear();
  f.ui->EndlessRoad();
  EXPECT_EQ(f.ui->gameState, GameState::PLAYING);
  EXPECT_FALSE(f.gm->readyToShoot);
  EXPECT_FALSE(f.gm->notshoot);
  EXPECT_EQ(Count(f.audio.effects, "ButtonClick"), 2);
  f.Tick(10);
  EXPECT_FALSE(f.gm->movingPlayer);
  EXPECT_EQ(f.ball->gameObject().Position(), (Vec3{0, -3, 0}));
}

TEST(GameManager, NoShotOrFlightWhileThePointerRestsOnAButton) {
  TestField f;
  f.ui->EndlessRoad();
  f.Hold({490, 50});  // over the fixture's corner button
  f.Tick(30);
  EXPECT_EQ(f.gm->ShotsFired(), 0u);
  f.Release();
  f.Tick();
  EXPECT_EQ(f.gm->ShotsFired(), 0u) << "the last touch still rests on the button";

  // A flight also waits while the pointer rests there.
  f.world().input().FeedPointerMove({270, 600});
  f.gm->readyToShoot = true;
  f.Tick();
  ASSERT_TRUE(f.gm->movingPlayer);
  Vec3 before = f.ball->gameObject().Position();
  f.world().input().FeedPointerMove({490, 50});
  f.Tick(5);
  EXPECT_EQ(f.ball->gameObject().Position(), before);
  f.world().input().FeedPointerMove({270, 600});
  f.Tick();
  EXPECT_NE(f.ball->gameObject().Position(), before);

  // Away from buttons a hold fires.
  f.Tick(30);
  f.gm->movingPlayer = false;
  f.gm->readyToShoot = false;
  f.Hold();
  f.Tick();
  EXPECT_EQ(f.gm->ShotsFired(), 1u);
}

TEST(GameManager, HoldingFiresOneBulletPerCycleAndNoneInFlight) {
  TestField f;
  f.ui->EndlessRoad();
  ClearShields(f, *f.Circles()[1]);
  f.Hold();
  std::vector<int> shotFrames;
  std::uint64_t seen = 0;
  for (int frame = 0; frame < 40 && !f.gm->movingPlayer; ++frame) {
    f.Tick();
    if (f.gm->ShotsFired() != seen) {
      seen = f.gm->ShotsFired();
      shotFrames.push_back(frame);
    }
  }
  ASSERT_GE(shotFrames.size(), 2u);
  for (std::size_t i = 1; i < shotFrames.size(); ++i) {
    int gap = shotFrames[i] - shotFrames[i - 1];
    EXPECT_GE(gap, 12) << "two shots inside one 0.4 s cycle";
    EXPECT_LE(gap, 13) << "the next cycle did not follow at once";
  }
  // Three hits clear B; while the ball flies nothing is fired.
  ASSERT_TRUE(f.TickUntil([&] { return f.gm->movingPlayer; }, 120));
  std::uint64_t atTakeOff = f.gm->ShotsFired();
  while (f.gm->movingPlayer) f.Tick();
  EXPECT_EQ(f.gm->ShotsFired(), atTakeOff);
  EXPECT_EQ(f.score->currentScore, 3);
}

TEST(GameManager, SpaceFiresOnlyWithTheKeyboardSwitchedOn) {
  for (bool keyboard : {false, true}) {
    TestField f;
    f.values->usekeyboard = keyboard;
    f.ui->EndlessRoad();
    f.world().input().FeedKeyDown("space");
    f.Tick();
    EXPECT_EQ(f.gm->ShotsFired(), keyboard ? 1u : 0u) << "usekeyboard " << keyboard;
  }
}

TEST(GameManager, ACircleClearedDuringAShotCycleFliesOnlyAfterTheCycle) {
  // A heavy bullet that stays near the ball: only the cycle is under test, not the shot.
  TestField f({.configure = [](SetupConfig& c) { c.bulletMass = 100; }});
  f.ui->EndlessRoad();
  f.Hold();
  f.Tick();
  f.Release();
  ASSERT_TRUE(f.gm->shooting);
  f.gm->readyToShoot = true;
  f.Tick(5);
  EXPECT_FALSE(f.gm->movingPlayer);
  ASSERT_TRUE(f.TickUntil([&] { return !f.gm->shooting; }, 20));
  f.Tick();
  EXPECT_TRUE(f.gm->movingPlayer);
}

TEST(GameManager, FlightsEndExactlyOnTheirDestination) {
  for (int speed : {24, 7, 1000}) {
    TestField f({.configure = [speed](SetupConfig& c) { c.playerSpeed = speed; }});
    f.ui->EndlessRoad();
    for (int flight = 0; flight < 2; ++flight) {
      Vec2 destination = f.gm->FlyDestination();
      f.gm->readyToShoot = true;
      f.Tick();
      ASSERT_TRUE(f.gm->movingPlayer);
      engine::GameObject* createdNow = f.gm->TempObstacle();
      ASSERT_TRUE(f.TickUntil([&] { return !f.gm->movingPlayer; }, 400)) << "speed " << speed;
      EXPECT_EQ(f.ball->gameObject().Position(), (Vec3{destination.x, destination.y, 0}))
          << "speed " << speed;
      // The next flight goes to the circle created when this one began.
      EXPECT_EQ(f.gm->FlyDestination(), createdNow->Position().xy());
      EXPECT_FALSE(f.gm->readyToShoot);
    }
  }
}

TEST(GameManager, OneColourTableColoursEveryCircleAndTheBall) {
  TestField f({.configure = [](SetupConfig& c) { c.colorTable = {"#2EC4B6"}; }});
  f.ui->EndlessRoad();
  for (int i = 0; i < 3; ++i) {
    f.gm->readyToShoot = true;
    f.Tick();
    ASSERT_TRUE(f.TickUntil([&] { return !f.gm->movingPlayer; }, 400));
  }
  engine::Color only = SetupConfig::ParseColor("#2EC4B6");
  for (Obstacle* c : f.Circles()) EXPECT_EQ(c->GetColor(), only);
  EXPECT_EQ(f.ball->Renderer()->color, only);
}

// A shield of B turned to stand right in the path of a shot from A.
engine::GameObject& ShieldInThePath(Obstacle& b) {
  auto shields = b.Shields();
  for (auto* s : shields) s->GetComponent<Shield>()->SetShieldSpeed(0);
  shields[0]->SetLocalRotation(180);
  shields[1]->SetLocalRotation(90);
  return *shields[0];
}

TEST(GameManager, AStruckShieldEndsTheRunAfterTheDelayAndTheBulletFliesOn) {
  TestField f;
  f.ui->EndlessRoad();
  Obstacle& b = *f.Circles()[1];
  ShieldInThePath(b);
  f.Tick();
  f.score->currentScore = 12;
  f.Hold();
  f.Tick();
  f.Release();
  ASSERT_TRUE(f.TickUntil([&] { return b.shield; }, 30));
  EXPECT_TRUE(f.gm->notshoot);
  EXPECT_NE(f.world().Find("BallTouchShield"), nullptr);
  // The bullet goes on into B and is absorbed there: no point, value unchanged.
  ASSERT_TRUE(f.TickUntil([&] { return f.BulletCount() == 0; }, 30));
  EXPECT_EQ(f.score->currentScore, 12);
  EXPECT_EQ(b.Value(), 3);
  // No shots while the delay runs.
  f.Hold();
  f.Tick(30);
  EXPECT_EQ(f.gm->ShotsFired(), 1u);
  f.Release();
  ASSERT_TRUE(
      f.TickUntil([&] { return f.ui->gameState == GameState::GAMEOVER; }, TestField::Frames(5.1)));
}

// The delay before the game-over screen is the configured one, not the class default of 5 s.
TEST(GameManager, TheGameOverDelayIsTheConfiguredOne) {
  for (float configured : {2.0f, 7.0f}) {
    TestField f;
    f.values->Matchendtime = configured;
    f.ui->EndlessRoad();
    f.score->currentScore = 12;
    f.gm->some(nullptr);
    f.Tick(TestField::Frames(configured - 0.2));
    EXPECT_EQ(f.ui->gameState, GameState::PLAYING) << configured;
    f.Tick(TestField::Frames(0.4));
    EXPECT_EQ(f.ui->gameState, GameState::GAMEOVER) << configured;
  }
}

TEST(GameManager, ASecondStrikeDuringTheDelayEndsTheRunOnce) {
  TestField f;
  f.ui->EndlessRoad();
  f.score->currentScore = 12;
  f.gm->some(nullptr);
  f.Tick(TestField::Frames(1));
  f.gm->some(nullptr);
  f.audio.effects.clear();
  f.Tick(TestField::Frames(4.1));
  EXPECT_EQ(f.ui->gameState, GameState::GAMEOVER);
  // Continue at once: the second strike's delay must not end the continued run.
  f.ui->ContinueRewarded(true);
  f.Tick(TestField::Frames(2));
  EXPECT_EQ(f.ui->gameState, GameState::PLAYING);
  EXPECT_EQ(Count(f.audio.effects, "GameOver"), 1);
  EXPECT_FALSE(f.gm->GameOverDelayRunning());
}

TEST(GameManager, PauseHoldsTheGameOverDelay) {
  TestField f;
  f.ui->EndlessRoad();
  f.score->currentScore = 12;
  f.gm->some(nullptr);
  f.Tick(TestField::Frames(2));
  f.ui->ShowPauseMenu();
  f.Tick(TestField::Frames(20));
  EXPECT_EQ(f.ui->gameState, GameState::PAUSED);
  f.ui->HidePauseMenu();
  f.Tick(TestField::Frames(2.9));
  EXPECT_EQ(f.ui->gameState, GameState::PLAYING);
  f.Tick(TestField::Frames(0.2));
  EXPECT_EQ(f.ui->gameState, GameState::GAMEOVER);
}

// Leaving a run while its game-over delay runs must not end the next run.
TEST(GameManager, LeavingARunEndsItsGameOverDelay) {
  struct Case {
    const char* name;
    std::function<void(TestField&)> leave;
  };
  std::vector<Case> cases{
      {"restart from pause",
       [](TestField& f) {
         f.ui->ShowPauseMenu();
         f.gm->RestartGame();
       }},
      {"menu from pause, new run",
       [](TestField& f) {
         f.ui->ShowPauseMenu();
         f.ui->ShowMainMenu();
         f.ui->EndlessRoad();
       }},
      {"menu, new run",
       [](TestField& f) {
         f.ui->ShowMainMenu();
         f.ui->FastShot();
       }},
  };
  for (const Case& c : cases) {
    TestField f;
    f.ui->EndlessRoad();
    f.score->currentScore = 15;
    f.gm->some(nullptr);
    f.gm->some(nullptr);
    f.Tick(TestField::Frames(2));
    c.leave(f);
    EXPECT_FALSE(f.gm->notshoot) << c.name;
    f.Tick(TestField::Frames(8));
    EXPECT_EQ(f.ui->gameState, GameState::PLAYING) << c.name;
    EXPECT_FALSE(f.gm->notshoot) << c.name;
  }
}

TEST(GameManager, RestartKeepsTheModeAndLaysOutAFreshField) {
  TestField f;
  f.ui->FastShot();
  f.gm->readyToShoot = true;
  f.Tick();
  ASSERT_TRUE(f.TickUntil([&] { return !f.gm->movingPlayer; }, 200));
  f.Tick(10);
  f.score->currentScore = 4;
  f.ui->ShowPauseMenu();
  f.gm->RestartGame();
  EXPECT_EQ(f.world().clock().timeScale, 1);
  EXPECT_EQ(f.ui->gameType, GameType::FastShotRoad);
  EXPECT_EQ(f.score->currentScore, 0);
  f.Tick();
  auto circles = f.Circles();
  ASSERT_EQ(circles.size(), 2u);
  // Laid out while the old score still stood: the starting circle has two shields.
  EXPECT_EQ(circles[0]->Shields().size(), 2u);
  EXPECT_FALSE(f.field.cameraFollow->Following());
  f.Tick(30);
  EXPECT_EQ(f.gm->camObject->Position(), (Vec3{0, 0, -10}));
}

// The coin-circle counter counts the two starting circles and runs on across runs until a
// game over resets it.
TEST(GameManager, CoinCircleCounterAcrossStartingCirclesAndRuns) {
  TestField f;
  f.ui->EndlessRoad();
  f.gm->obsacles_count = 0;
  f.gm->coinobstaclescount = 2;
  f.gm->RestartGame();
  f.Tick();
  auto circles = f.Circles();
  EXPECT_FALSE(circles[0]->IsCoin());
  EXPECT_TRUE(circles[1]->IsCoin());
  EXPECT_EQ(circles[1]->Value(), 1);
  EXPECT_FALSE(circles[1]->textMesh->visible);
  EXPECT_TRUE(circles[1]->Coin->ActiveSelf());
  EXPECT_EQ(f.gm->obsacles_count, 0);
  EXPECT_GE(f.gm->coinobstaclescount, 5);
  EXPECT_LT(f.gm->coinobstaclescount, 10);

  f.gm->coinobstaclescount = 9;
  f.gm->RestartGame();
  EXPECT_EQ(f.gm->obsacles_count, 2);
  f.gm->RestartGame();
  EXPECT_EQ(f.gm->obsacles_count, 4);

  // A game over resets it (after the menu laid out its two circles) and draws the next bound.
  f.score->currentScore = 3;
  f.gm->GameOver();
  EXPECT_EQ(f.gm->obsacles_count, 0);
  EXPECT_EQ(f.gm->vfxscore, 0);
}

}  // namespace
}  // namespace ringshot::testing
