// Circles and shields: shield counts, scoring hits, absorbed bullets, the off-screen rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/animation.h"

#include "engine/physics.h"
#include "engine/renderer.h"
#include "gameplay/shield.h"
#include "platform/haptics.h"
#include "tests/gameplay/play_field.h"

namespace ringshot::testing {
namespace {

using engine::Vec2;
using engine::Vec3;

// To the side of the starting field, so nothing else touches them, and near enough to the camera
// that bullets fired at them are not taken for strays.
constexpr Vec3 kAside{12, 0, 0};

TEST(Obstacle, ShieldCountByIdAndScore) {
  struct Case {
    std::int32_t id, score, least, most;
  };
  // Columns are id, score, fewest and most shields. The scores sit on both sides of each band
  // edge: from id 2 on, the fewest rises from 2 to 3 at score 10, to 4 at 20 and to 5 at 40, and
  // from 60 there are none. Ids 0 and 1 keep exactly two even at 75, except for id 0 at score 0,
  // which has none.
  const Case cases[] = {{0, 0, 0, 0},  {0, 1, 2, 2},  {1, 0, 2, 2},  {1, 75, 2, 2},  {2, 0, 2, 5},
                        {7, 9, 2, 5},  {2, 10, 3, 5}, {3, 19, 3, 5}, {2, 20, 4, 5},  {4, 39, 4, 5},
                        {2, 40, 5, 5}, {9, 59, 5, 5}, {2, 60, 0, 0}, {12, 200, 0, 0}};
  TestField f;
  f.gm->coinobstaclescount = 1000;  // no coin circles here
  for (const Case& c : cases) {
    std::set<std::size_t> seen;
    // The count is drawn at random, so one circle proves little; the draws together must show the
    // whole range.
    for (int draw = 0; draw < 40; ++draw) {
      // The score has to be in place before the circle is made, because the shields are laid out
      // from it while the circle is being set up.
      f.score->currentScore = c.score;
      Obstacle& circle = f.MakeCircle(kAside, c.id, 5);
      std::size_t n = circle.Shields().size();
      EXPECT_GE(n, static_cast<std::size_t>(c.least)) << "id " << c.id << " score " << c.score;
      EXPECT_LE(n, static_cast<std::size_t>(c.most)) << "id " << c.id << " score " << c.score;
      seen.insert(n);
      // Evenly spread: k x (360 div count) degrees.
      auto shields = circle.Shields();
      // The division is between whole numbers and comes out even for 2 to 5 shields. With 5 the
      // step is 72, giving 0, 72, 144, 216 and 288 degrees.
      for (std::size_t k = 0; k < shields.size(); ++k)
        EXPECT_FLOAT_EQ(shields[k]->LocalRotation(),
                        static_cast<float>(k * (360 / shields.size())));
      f.world().Destroy(circle.gameObject());
    }
    // Every count in the range must have come up at least once: for 2 to 5 that is 5 - 2 + 1 = 4
    // different counts.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.most - c.least + 1))
        << "id " << c.id << " score " << c.score;
    f.Tick();
  }
}

TEST(Obstacle, ShieldSpeedsByScoreAndTheirTurning) {
  TestField f;
  f.gm->coinobstaclescount = 1000;
  for (std::int32_t score : {0, 19, 20, 59}) {
    f.score->currentScore = score;
    Obstacle& circle = f.MakeCircle(kAside, 2, 5);
    std::int32_t speed = circle.Shields()[0]->GetComponent<Shield>()->shieldSpeed;
    std::int32_t magnitude = speed < 0 ? -speed : speed;
    // The lower end of each range is included and the upper end is not, on both signs. At low
    // scores that gives 45 to 89 one way and -90 to -46 the other, so a magnitude of 90 occurs
    // only with a negative speed.
    if (score <= 19) {
      EXPECT_TRUE(speed >= 45 && speed < 90 ? true : (speed >= -90 && speed < -45)) << speed;
      EXPECT_LE(magnitude, 90);
    } else {
      EXPECT_TRUE(speed >= 60 && speed < 110 ? true : (speed >= -110 && speed < -60)) << speed;
    }
    f.world().Destroy(circle.gameObject());
    f.Tick();
  }

  // The band edge sits between 19 and 20: many draws at 19 reach below 60 and never past 90;
  // at 20 none fall below 60 and some pass 90.
  for (std::int32_t score : {19, 20}) {
    f.score->currentScore = score;
    // Both start outside the possible speeds, so the first draw replaces them.
    std::int32_t slowest = 1000, fastest = 0;
    for (int draw = 0; draw < 60; ++draw) {
      Obstacle& circle = f.MakeCircle(kAside, 2, 5);
      std::int32_t speed = circle.Shields()[0]->GetComponent<Shield>()->shieldSpeed;
      std::int32_t magnitude = speed < 0 ? -speed : speed;
      slowest = std::min(slowest, magnitude);
      fastest = std::max(fastest, magnitude);
      f.world().Destroy(circle.gameObject());
      f.Tick();
    }
    if (score == 19) {
      EXPECT_LT(slowest, 60);
      EXPECT_LE(fastest, 90);
    } else {
      EXPECT_GE(slowest, 60);
      EXPECT_GT(fastest, 90);
    }
  }

  // They turn in the menu and in play, and stand still while paused and after a game over.
  Obstacle& circle = f.MakeCircle(kAside, 1, 3);
  engine::GameObject* s = circle.Shields()[0];
  struct Step {
    std::function<void()> to;
    bool turns;
  };
  // The steps build on each other: the pause needs the run started before it, and the last step
  // closes the pause menu before it sets the game-over state by hand.
  std::vector<Step> steps{{[] {}, true},
                          {[&] { f.ui->EndlessRoad(); }, true},
                          {[&] { f.ui->ShowPauseMenu(); }, false},
                          {[&] {
                             f.ui->HidePauseMenu();
                             f.ui->gameState = GameState::GAMEOVER;
                           },
                           false}};
  for (const Step& step : steps) {
    step.to();
    // The angle is read after the change of state, so only turning during the three frames that
    // follow is counted.
    float before = s->LocalRotation();
    f.Tick(3);
    EXPECT_EQ(s->LocalRotation() != before, step.turns) << GameStateName(f.ui->gameState);
  }
}

TEST(Obstacle, ShieldsHaltAndChangeEveryFewSeconds) {
  TestField f;
  f.gm->coinobstaclescount = 1000;
  Obstacle& circle = f.MakeCircle(kAside, 1, 3);
  Shield* s = circle.Shields()[0]->GetComponent<Shield>();
  ASSERT_NE(s->shieldSpeed, 0);
  // A shield stands still for a short while between two speeds. Just past three seconds it is
  // caught at 0, and nine frames later it has a new speed.
  f.Tick(TestField::Frames(3.05));
  EXPECT_EQ(s->shieldSpeed, 0);
  f.Tick(TestField::Frames(0.3));
  EXPECT_NE(s->shieldSpeed, 0);
}

// Bullets from below into a circle standing aside from the field.
struct Shot {
  TestField& f;
  Obstacle& circle;
  // The bullet starts 4 units straight below the centre, and the call returns once no bullet is
  // left in the world, so its effects can be checked right away. A failed ASSERT here leaves only
  // this function; the calling test carries on.
  void Fire() {
    Vec2 at = circle.gameObject().Position().xy();
    f.FireBullet(at - Vec2{0, 4}, at);
    ASSERT_TRUE(f.TickUntil([&] { return f.BulletCount() == 0; }, 60));
  }
};

TEST(Obstacle, ScoringHitsCountDownAndClearTheCircle) {
  TestField f;
  f.ui->EndlessRoad();
  f.gm->coinobstaclescount = 1000;
  f.score->currentScore = 60;  // no shields on new circles
  Obstacle& circle = f.MakeCircle(kAside, 2, 2);
  // Building the field may have played haptics already; clearing them makes the count of 2 below
  // stand for the two hits alone.
  platform::Haptics::Clear();
  Shot shot{f, circle};
  shot.Fire();
  EXPECT_EQ(circle.Value(), 1);
  EXPECT_EQ(circle.textMesh->text, "1");
  EXPECT_EQ(f.score->currentScore, 61);
  // With one hit still to go, the circle must not call the ball yet.
  EXPECT_FALSE(f.gm->readyToShoot);
  shot.Fire();
  EXPECT_EQ(circle.Value(), 0);
  EXPECT_FALSE(circle.textMesh->visible);
  // Fire runs further frames after the hit, so the call may already have turned into the ball's
  // movement; either flag is proof of it.
  EXPECT_TRUE(f.gm->readyToShoot || f.gm->movingPlayer) << "the cleared circle calls the ball";
  EXPECT_EQ(platform::Haptics::Played().size(), 2u);
  EXPECT_EQ(std::count(f.audio.effects.begin(), f.audio.effects.end(), "Bullet"), 2);
}

TEST(Obstacle, TheThirdScoringHitMakesTheEffectAcrossCircles) {
  TestField f;
  f.ui->EndlessRoad();
  f.gm->coinobstaclescount = 1000;
  f.score->currentScore = 60;
  // The count of hits lives in the game manager and not in a circle, so two hits on the first
  // circle and one on the second add up to three. It then starts again from 0.
  f.gm->vfxscore = 0;
  Obstacle& first = f.MakeCircle(kAside, 2, 5);
  Obstacle& second = f.MakeCircle(Vec3{-12, 0, 0}, 3, 5);
  Shot{f, first}.Fire();
  Shot{f, first}.Fire();
  EXPECT_EQ(f.world().Find("Collected3trophies"), nullptr);
  Shot{f, second}.Fire();
  EXPECT_NE(f.world().Find("Collected3trophies"), nullptr);
  EXPECT_EQ(f.gm->vfxscore, 0);
}

TEST(Obstacle, StruckAndClearedCirclesAbsorbBullets) {
  struct Case {
    const char* name;
    bool struck;
    std::int32_t value;
    bool touchEffect;
  };
  // Neither circle may lose value or score. They differ in the touch effect, which appears on a
  // cleared circle but not on a struck one.
  const Case cases[] = {{"struck", true, 3, false}, {"cleared", false, 0, true}};
  for (const Case& c : cases) {
    TestField f;
    f.ui->EndlessRoad();
    f.gm->coinobstaclescount = 1000;
    f.score->currentScore = 60;
    Obstacle& circle = f.MakeCircle(kAside, 2, c.value);
    // The flag is set by hand, so the circle counts as struck without a bullet having to hit a
    // shield first.
    circle.shield = c.struck;
    f.Tick(30);  // let earlier effects play out
    Shot{f, circle}.Fire();
    EXPECT_EQ(circle.Value(), c.value) << c.name;
    EXPECT_EQ(f.score->currentScore, 60) << c.name;
    EXPECT_EQ(f.world().Find("BallTouchObstacles") != nullptr, c.touchEffect) << c.name;
  }
}

TEST(Obstacle, BulletsFromTheBallsOwnCirclePassThrough) {
  TestField f;
  f.ui->EndlessRoad();
  Obstacle& a = *f.Circles()[0];
  // One frame has to pass before the ball is known to be inside its circle.
  f.Tick();
  ASSERT_TRUE(a.PlayerInside());
  EXPECT_TRUE(f.ball->Inside());
  EXPECT_FALSE(a.spriteRenderer->visible);
  EXPECT_TRUE(a.AimObject()->ActiveSelf());
  // The bullet starts where the ball rests, inside the first circle. Were that circle to absorb
  // it, it would be gone after the two frames.
  engine::GameObject& bullet = f.FireBullet({0, -3}, {0, 3});
  f.Tick(2);
  EXPECT_FALSE(bullet.IsDestroyed());
}

TEST(Obstacle, ACoinCircleNeedsOneHitAndPaysOnce) {
  TestField f;
  f.ui->EndlessRoad();
  f.score->currentScore = 60;
  std::vector<std::string> shown;
  // The callback is replaced by a recorder, so the list shows how often the total was announced as
  // well as its text.
  f.score->showTotalCoin = [&](const std::string& total) { shown.push_back(total); };
  // These two counts make the next circle a coin circle. It then takes the value 1 and not the 18
  // passed in.
  f.gm->obsacles_count = 0;
  f.gm->coinobstaclescount = 1;
  Obstacle& circle = f.MakeCircle(kAside, 6, 18);
  ASSERT_TRUE(circle.IsCoin());
  EXPECT_EQ(circle.Value(), 1);
  Shot{f, circle}.Fire();
  EXPECT_EQ(circle.Value(), 0);
  EXPECT_EQ(f.values->totalCoin, "110");
  EXPECT_EQ(shown, std::vector<std::string>{"110"});
  EXPECT_FALSE(circle.Coin->ActiveSelf());
  // The reward must also reach the stored record: 100 plus the default 10, kept as text.
  EXPECT_EQ(f.PlayerDocument()["TotalCoin"].ToText(), "110");
}

// The coin circle pays the configured reward, not the class default.
TEST(Obstacle, ACoinCirclePaysTheConfiguredReward) {
  TestField f;
  // The reward is changed on the live values after the field is built, and must be the amount
  // paid: 100 + 7 = 107.
  f.values->WinCoinAmount = 7;
  f.ui->EndlessRoad();
  f.score->currentScore = 60;
  f.gm->obsacles_count = 0;
  f.gm->coinobstaclescount = 1;
  Obstacle& circle = f.MakeCircle(kAside, 6, 18);
  ASSERT_TRUE(circle.IsCoin());
  Shot{f, circle}.Fire();
  EXPECT_EQ(f.values->totalCoin, "107");
  EXPECT_EQ(f.PlayerDocument()["TotalCoin"].ToText(), "107");
}

// Circles far below the camera remove themselves while playing; exactly 8 below stays.
TEST(Obstacle, OffScreenRule) {
  struct Case {
    const char* name;
    float belowCamera;
    bool playing;
    bool cleared;
    bool removed;
  };
  // The first two rows pin the limit: a circle at exactly 8 stays and one at 8.01 goes. The other
  // two show what keeps a circle that is much further down: not being in play, or being cleared
  // while it still has shields.
  const Case cases[] = {{"exactly 8 below", 8.0f, true, false, false},
                        {"just past 8", 8.01f, true, false, true},
                        {"far below in the menu", 20.0f, false, false, false},
                        {"cleared, with shields", 12.0f, true, true, false}};
  for (const Case& c : cases) {
    TestField f;
    if (c.playing) f.ui->EndlessRoad();
    f.gm->coinobstaclescount = 1000;
    // Score 1 with id 1 gives exactly two shields, which the assertion and the loop below count
    // on.
    f.score->currentScore = 1;
    f.gm->camObject->SetPosition({10, 30, -10});
    Obstacle& circle = f.MakeCircle({10, 30, 0}, 1, 1);
    auto shields = circle.Shields();
    ASSERT_EQ(shields.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {  // turned aside, out of the shot's way
      shields[k]->GetComponent<Shield>()->SetShieldSpeed(0);
      // The angles are 90 and 270 degrees, one shield on each side, which leaves the way from
      // below open. Speed 0 keeps them there.
      shields[k]->SetLocalRotation(90.0f + 180.0f * k);
    }
    if (c.cleared) {
      // The circle is cleared while it is still level with the camera; moved down first, it could
      // be removed before the shot arrives.
      Shot{f, circle}.Fire();
      ASSERT_EQ(circle.Value(), 0);
    }
    circle.gameObject().SetPosition({10, 30 - c.belowCamera, 0});
    // The id is kept because the object itself may be gone after the ticks, and looking up the id
    // of a removed object gives null.
    engine::ObjectId id = circle.gameObject().Id();
    f.Tick(TestField::Frames(1.1));
    EXPECT_EQ(f.world().Get(id) == nullptr, c.removed) << c.name;
  }
}

TEST(Obstacle, TheOffScreenCheckRunsInRealTime) {
  TestField f;
  f.ui->EndlessRoad();
  f.gm->coinobstaclescount = 1000;
  Obstacle& circle = f.MakeCircle({20, 0, 0}, 2, 1);
  engine::ObjectId id = circle.gameObject().Id();
  f.Tick();
  f.world().clock().timeScale = 0;  // a pause of the clock alone; the state stays PLAYING
  // The circle stays at height 0, so it is now 30 below the camera, well past the limit of 8.
  f.gm->camObject->SetPosition({0, 30, -10});
  // Game time stands still during these 18 frames, so a check that waited in scaled time would
  // never come round.
  f.Tick(TestField::Frames(0.6));
  EXPECT_EQ(f.world().Get(id), nullptr);
}

TEST(Obstacle, AimingArrowPointsAtTheNextCircle) {
  TestField f;
  f.gm->coinobstaclescount = 1000;
  Obstacle& circle = f.MakeCircle(kAside, 2, 1);
  // The target lies up and to the left by equal amounts. A rotation of 0 points straight up and
  // angles grow anticlockwise, so the arrow must stand at 45 degrees.
  circle.SetNextObstaclePosition(kAside.xy() + Vec2{-3, 3});
  circle.ActivateAim();
  EXPECT_TRUE(circle.AimObject()->ActiveSelf());
  EXPECT_NEAR(circle.AimObject()->LocalRotation(), 45, 1e-3);
  circle.DeActivateAim();
  EXPECT_FALSE(circle.AimObject()->ActiveSelf());
}

TEST(Obstacle, AWaveRequestedWhileOneIsPlayingIsDropped) {
  TestField f;
  f.gm->coinobstaclescount = 1000;
  Obstacle& circle = f.MakeCircle(kAside, 2, 1);
  circle.PlayWaveIn();
  // The second request is dropped and not queued: once the first wave has ended the circle is
  // idle, and the outward wave has to be asked for again.
  circle.PlayWaveOut();
  EXPECT_EQ(circle.waveAnim->CurrentState(), "WaveInside");
  f.Tick(TestField::Frames(0.35));
  EXPECT_FALSE(circle.Waving());
  circle.PlayWaveOut();
  EXPECT_EQ(circle.waveAnim->CurrentState(), "WaveOut");
}

}  // namespace
}  // namespace ringshot::testing
