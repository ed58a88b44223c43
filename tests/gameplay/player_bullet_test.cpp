// The ball's looks and bullets, and bullets that leave the field.
#include <gtest/gtest.h>

#include "engine/physics.h"
#include "engine/renderer.h"
#include "gameplay/shield.h"
#include "tests/gameplay/play_field.h"

namespace ringshot::testing {
namespace {

using engine::Vec2;

engine::Template Named(const std::string& name, float mass, const SetupConfig& c) {
  SetupConfig heavier = c;
  heavier.bulletMass = mass;
  return FieldBuilder::BulletTemplate(name, heavier);
}

TEST(Player, ShotsUseTheBulletAndLookNamedLikeTheChosenBall) {
  TestField f;
  f.ui->EndlessRoad();
  f.values->currentBottle = "Balls03";
  engine::GameObject* bullet = f.ball->ShotBullet();
  ASSERT_NE(bullet, nullptr);
  EXPECT_EQ(bullet->name, "Balls03");
  EXPECT_EQ(f.ball->Renderer()->sprite, "Balls03");
  EXPECT_EQ(bullet->GetComponent<engine::SpriteRenderer>()->color, f.ball->Renderer()->color);

  // No template of that name: the one used before stays.
  f.values->currentBottle = "Balls99";
  EXPECT_EQ(f.ball->ShotBullet()->name, "Balls03");
  EXPECT_EQ(f.ball->Renderer()->sprite, "Balls03");

  // Two of one name: the later one wins (it is the heavier, slower one here).
  f.ball->Bullets = {Named("Twin", 1.5f, f.config), Named("Twin", 3, f.config)};
  f.values->currentBottle = "Twin";
  engine::GameObject* twin = f.ball->ShotBullet();
  f.Tick();
  EXPECT_NEAR(twin->GetComponent<engine::Rigidbody2D>()->Velocity().Length(), 900 * 0.02f / 3,
              1e-3);
}

TEST(Player, ABulletFliesStraightAtTheTargetsCentre) {
  TestField f({.configure = [](SetupConfig& c) { c.bulletMass = 1.5f; }});
  f.ui->EndlessRoad();
  f.ball->targetPos = {3, 1};
  engine::GameObject* bullet = f.ball->ShotBullet();
  f.Tick(4);
  Vec2 travelled = bullet->Position().xy() - Vec2{0, -3};
  Vec2 aim = Vec2{3, 4}.Normalized();
  EXPECT_NEAR(travelled.Normalized().x, aim.x, 1e-3);
  EXPECT_NEAR(travelled.Normalized().y, aim.y, 1e-3);
  EXPECT_NEAR(bullet->GetComponent<engine::Rigidbody2D>()->Velocity().Length(), 900 * 0.02f / 1.5f,
              1e-3);
}

// Bullets are removed once they are far from the camera, and with the field they were fired on.
TEST(Bullet, StraysFarFromTheCameraAreRemoved) {
  TestField f;
  f.ui->EndlessRoad();
  f.gm->camObject->SetPosition({0, 0, -10});
  struct Case {
    Vec2 at;
    bool removed;
  };
  const Case cases[] = {{{0, -19.9f}, false},
                        {{12, 15.9f}, false},
                        {{0, 20.1f}, true},
                        {{-15, -14}, true}};
  for (const Case& c : cases) {
    engine::GameObject& b =
        f.world().Instantiate(f.ball->bulletTemplate, engine::Vec3{c.at.x, c.at.y, 0});
    engine::ObjectId id = b.Id();
    f.Tick();
    EXPECT_EQ(f.world().Get(id) == nullptr, c.removed) << c.at.x << "," << c.at.y;
    if (f.world().Get(id)) f.world().Destroy(b);
    f.Tick();
  }
  // One fired into empty space flies off and goes.
  f.FireBullet({0, 0}, {1, 0});
  ASSERT_TRUE(f.TickUntil([&] { return f.BulletCount() == 0; }, 90));
}

TEST(Bullet, LeavingTheFieldTakesItsBulletsAlong) {
  for (bool restart : {true, false}) {
    TestField f;
    f.ui->EndlessRoad();
    f.Hold();
    f.Tick();
    f.Release();
    ASSERT_EQ(f.BulletCount(), 1u);
    f.ui->ShowPauseMenu();
    if (restart) {
      f.gm->RestartGame();
    } else {
      f.ui->ShowMainMenu();
      f.ui->EndlessRoad();
    }
    EXPECT_EQ(f.BulletCount(), 0u);
    f.Tick(30);
    EXPECT_EQ(f.score->currentScore, 0) << "a shot of the left run scored in the new one";
    EXPECT_EQ(f.Circles()[1]->Value(), 3);
  }
}

TEST(Bullet, AStrikeAfterTheGameOverScreenHasNoEffect) {
  TestField f;
  f.ui->EndlessRoad();
  f.score->currentScore = 20;
  f.gm->GameOver();
  ASSERT_EQ(f.ui->gameState, GameState::GAMEOVER);
  Obstacle& b = *f.Circles()[1];
  engine::GameObject* part = b.Shields()[0]->Children().front();
  f.world().Instantiate(f.ball->bulletTemplate, part->Position());
  f.Tick(3);
  EXPECT_FALSE(b.shield);
  EXPECT_FALSE(f.gm->GameOverDelayRunning());
}

TEST(Player, InFlightTheBallTakesOneShieldsColourAndRemovesIt) {
  TestField f;
  f.ui->EndlessRoad();
  Obstacle& b = *f.Circles()[1];
  auto shields = b.Shields();
  ASSERT_EQ(shields.size(), 2u);
  engine::Color red = engine::Color::Rgb(0xFF0000), green = engine::Color::Rgb(0x00FF00);
  shields[0]->Children().front()->GetComponent<engine::SpriteRenderer>()->color = red;
  shields[1]->Children().front()->GetComponent<engine::SpriteRenderer>()->color = green;
  for (auto* s : shields) s->GetComponent<Shield>()->SetShieldSpeed(0);
  shields[0]->SetLocalRotation(180);  // in the path, below B's centre
  shields[1]->SetLocalRotation(0);    // above, where the ball ends inside B first
  f.Tick();
  f.gm->readyToShoot = true;
  ASSERT_TRUE(f.TickUntil([&] { return f.ball->ChangedColor(); }, 60));
  EXPECT_EQ(f.ball->Renderer()->color, red);
  ASSERT_TRUE(f.TickUntil([&] { return !f.gm->movingPlayer; }, 60));
  // Only the first shield touched goes; inside the circle the ball wears the circle's colour.
  auto left = b.Shields();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->Children().front()->GetComponent<engine::SpriteRenderer>()->color, green);
  EXPECT_EQ(f.ball->Renderer()->color, b.GetColor());
}

}  // namespace
}  // namespace ringshot::testing
