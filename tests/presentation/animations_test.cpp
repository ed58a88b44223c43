// The screen animations and tab switchers on a small world with the 1/30 s clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/clock.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "presentation/home.h"
#include "presentation/pop_up_animation.h"
#include "presentation/rotation_animation.h"
#include "presentation/scale_animation.h"
#include "presentation/stars_animation.h"
#include "presentation/stars_canvs_animation.h"
#include "presentation/store.h"
#include "presentation/ui_animation.h"

namespace ringshot {
namespace {

using engine::GameObject;
using engine::Vec2;

constexpr float kFrame = static_cast<float>(engine::Clock::kFrame);
constexpr float kTol = 1e-4f;

// Frames of 1/30 s in so many seconds.
int Frames(double seconds) { return static_cast<int>(std::lround(seconds * 30)); }

TEST(PopUpAnimation, PopsInFromItsScaleWhenShownAndWhilePaused) {
  engine::World world;
  GameObject& panel = world.CreateObject("Panel");
  panel.SetActive(false);  // configured before it is first shown, as a screen is built
  auto& pop = panel.AddComponent<PopUpAnimation>();
  EXPECT_FLOAT_EQ(pop.showTime, 0.3f);
  EXPECT_FLOAT_EQ(pop.hideTime, 0.2f);
  EXPECT_EQ(pop.showEase, engine::Ease::OutBack);
  EXPECT_EQ(pop.hideEase, engine::Ease::InBack);
  pop.scaleX = 0.5f;
  pop.scaleY = 0.25f;

  world.clock().timeScale = 0;  // a panel opened from the pause screen still pops in
  panel.SetActive(true);
  EXPECT_EQ(pop.tweenGo, &panel);
  EXPECT_FLOAT_EQ(panel.LocalScale().x, 0.5f);
  EXPECT_FLOAT_EQ(panel.LocalScale().y, 0.25f);
  world.TickFrames(Frames(0.3) - 1);
  EXPECT_EQ(world.tweens().Running(), 1u);  // out-back: past full size just before the end
  world.Tick();
  EXPECT_NEAR(panel.LocalScale().x, 1, kTol);
  EXPECT_NEAR(panel.LocalScale().y, 1, kTol);
  EXPECT_EQ(world.tweens().Running(), 0u);

  // Shown again while still popping: it starts over, with one tween, not two.
  panel.SetActive(false);
  panel.SetActive(true);
  world.TickFrames(3);
  pop.ShowPopUpAnimation();
  EXPECT_FLOAT_EQ(panel.LocalScale().x, 0.5f);
  EXPECT_EQ(world.tweens().Running(), 1u);
}

TEST(PopUpAnimation, AnimatesItsTweenGoWhenOneIsSet) {
  engine::World world;
  GameObject& screen = world.CreateObject("Screen");
  GameObject& card = world.CreateObject("Card", &screen);
  screen.SetActive(false);
  auto& pop = screen.AddComponent<PopUpAnimation>();
  pop.tweenGo = &card;
  pop.scaleX = pop.scaleY = 0.8f;
  screen.SetActive(true);
  EXPECT_FLOAT_EQ(card.LocalScale().x, 0.8f);
  EXPECT_FLOAT_EQ(screen.LocalScale().x, 1.0f);
  world.TickFrames(Frames(0.3));
  EXPECT_NEAR(card.LocalScale().x, 1, kTol);
}

// Every frame restarts the scale-in; what shows is the first frame's step of it, held. The
// restart replaces the running tween, so however long the tween, only one is ever live.
TEST(ScaleAnimation, HoldsTheFirstStepOfTheScaleInWithOneLiveTween) {
  for (float showTime : {0.3f, 5.0f}) {
    SCOPED_TRACE(showTime);
    engine::World world;
    GameObject& badge = world.CreateObject("Badge");
    badge.SetActive(false);
    auto& anim = badge.AddComponent<ScaleAnimation>();
    anim.scaleX = 0.6f;
    anim.scaleY = 0.6f;
    anim.showTime = showTime;
    badge.SetActive(true);
    float held = 0.6f + 0.4f * engine::Tweens::Evaluate(engine::Ease::OutBack, kFrame / showTime);
    std::size_t mostLive = 0;
    for (int frame = 0; frame < 300; ++frame) {
      world.Tick();
      mostLive = std::max(mostLive, world.tweens().Running());
      ASSERT_NEAR(badge.LocalScale().x, held, kTol) << "frame " << frame;
      ASSERT_NEAR(badge.LocalScale().y, held, kTol) << "frame " << frame;
    }
    EXPECT_EQ(mostLive, 1u);
  }
}

// A child placed above the spinner's centre shows which way it turned (y up).
TEST(RotationAnimation, TurnsByFrameTimeSpeedAndDirection) {
  struct Case {
    const char* name;
    int direction;
    float degreesAfterHalfSecond;
    float childX;  // where the child above the centre ends up after a quarter turn
  };
  const Case cases[] = {
      {"-1 turns clockwise", -1, -45, 1},
      {"1 turns anticlockwise", 1, 45, -1},
      {"0 counts as 1", 0, 45, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World world;
    GameObject& spinner = world.CreateObject("Spinner");
    GameObject& mark = world.CreateObject("Mark", &spinner);
    mark.SetLocalPosition({0, 1, 0});
    auto& rot = spinner.AddComponent<RotationAnimation>();
    rot.rotationSpeed = 90;
    rot.direction = c.direction;
    world.TickFrames(Frames(0.5));
    EXPECT_NEAR(spinner.LocalRotation(), c.degreesAfterHalfSecond, 1e-3f);
    EXPECT_NEAR(rot.rotation, c.degreesAfterHalfSecond / 15, 1e-4f);
    EXPECT_EQ(rot.direction, c.direction == 0 ? 1 : c.direction);
    world.TickFrames(Frames(0.5));
    EXPECT_NEAR(mark.Position().x, c.childX, 1e-4f);
    EXPECT_NEAR(mark.Position().y, 0, 1e-4f);
  }
}

TEST(RotationAnimation, HoldsStillWhileTheTimeScaleIsZeroAndStaysWithinOneTurn) {
  engine::World world;
  GameObject& spinner = world.CreateObject("Spinner");
  auto& rot = spinner.AddComponent<RotationAnimation>();
  rot.rotationSpeed = 300;
  rot.direction = -1;
  world.TickFrames(10);
  float before = spinner.LocalRotation();
  world.clock().timeScale = 0;
  world.TickFrames(30);
  EXPECT_FLOAT_EQ(spinner.LocalRotation(), before);
  EXPECT_FLOAT_EQ(rot.rotation, 0);
  world.clock().timeScale = 1;
  world.TickFrames(Frames(60));  // fifty turns
  EXPECT_GT(spinner.LocalRotation(), -360.0f);
  EXPECT_LE(spinner.LocalRotation(), 0.0f);
  EXPECT_NEAR(spinner.LocalRotation(), std::fmod(before - 300.0f * 60, 360.0f), 1e-2f);
}

// Five rows under one list, as the store and leaderboard rows enter.
struct Rows {
  explicit Rows(engine::World& world) {
    list = &world.CreateObject("List");
    list->SetActive(false);
    for (int i = 0; i < 5; ++i) rows.push_back(&world.CreateObject("Row", list));
  }
  GameObject* list;
  std::vector<GameObject*> rows;
};

TEST(UIAnimation, FiveStaggeredElementsFinishTheirEntranceAt2_4Seconds) {
  engine::World world;
  Rows r(world);
  for (GameObject* row : r.rows) {
    row->alpha = 0.2f;  // their configured alpha, kept until each one's delay is over
    row->AddComponent<UIAnimation>();
  }
  r.list->SetActive(true);
  world.Tick();
  for (GameObject* row : r.rows) EXPECT_EQ(row->GetComponent<UIAnimation>()->canvasGroup, row);
  EXPECT_NEAR(r.rows[0]->alpha, 0.2f + 0.8f * (kFrame / 0.4f), kTol);
  EXPECT_FLOAT_EQ(r.rows[1]->alpha, 0.2f);  // not set to 0 first

  // Row i starts at 0.5 i s and is full 0.4 s later.
  world.TickFrames(Frames(0.4) - 1);
  EXPECT_NEAR(r.rows[0]->alpha, 1, kTol);
  EXPECT_FLOAT_EQ(r.rows[1]->alpha, 0.2f);
  world.TickFrames(Frames(2.4) - Frames(0.4) - 1);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.rows[i]->alpha, 1, kTol) << "row " << i;
  EXPECT_LT(r.rows[4]->alpha, 1 - kTol);
  world.Tick();
  EXPECT_NEAR(world.clock().unscaledTime, 2.4, engine::Clock::kEpsilon);
  // Done on that very frame, not one later.
  for (GameObject* row : r.rows) EXPECT_FLOAT_EQ(row->alpha, 1);
  EXPECT_EQ(world.tweens().Running(), 0u);
}

TEST(StarsAnimation, FadesInStaggeredFromZeroAndOutTogether) {
  engine::World world;
  Rows r(world);
  GameObject& group = world.CreateObject("Stars");
  auto& canvas = group.AddComponent<StarsCanvsAnimation>();
  for (GameObject* row : r.rows) {
    auto& star = row->AddComponent<StarsAnimation>();
    star.fadeValue = 0.8f;
    star.timeAnimation = 0.3f;
    star.delayAnimation = 0.2f;
    canvas.starsAnimations.push_back(&star);
  }
  r.list->SetActive(true);  // each becomes active: alpha 0, then its staggered fade
  for (GameObject* row : r.rows) EXPECT_FLOAT_EQ(row->alpha, 0);
  world.TickFrames(Frames(0.3));
  EXPECT_NEAR(r.rows[0]->alpha, 0.8f, kTol);
  EXPECT_NEAR(r.rows[1]->alpha, 0.8f * (0.1f / 0.3f), kTol);  // 0.1 s into its fade
  EXPECT_FLOAT_EQ(r.rows[2]->alpha, 0);
  world.TickFrames(Frames(0.8 + 0.3) - Frames(0.3));
  for (GameObject* row : r.rows) EXPECT_NEAR(row->alpha, 0.8f, kTol);

  canvas.Close();
  world.TickFrames(Frames(0.2));
  for (GameObject* row : r.rows) EXPECT_NEAR(row->alpha, 0.4f, 1e-3f);
  world.TickFrames(Frames(0.2));
  for (GameObject* row : r.rows) EXPECT_NEAR(row->alpha, 0, kTol);

  // Opening during a close wins over it: each row has one fade, from 0 again.
  canvas.Close();
  canvas.Open();
  EXPECT_EQ(world.tweens().Running(), r.rows.size());
  for (GameObject* row : r.rows) EXPECT_FLOAT_EQ(row->alpha, 0);
  world.TickFrames(Frames(1.1));
  for (GameObject* row : r.rows) EXPECT_NEAR(row->alpha, 0.8f, kTol);
}

TEST(HomeTabs, OpeningTheHomeScreenMarksOnlyItsTab) {
  engine::World world;
  GameObject& homeTab = world.CreateObject("HomeTabSelected");
  GameObject& storeTab = world.CreateObject("StoreTabSelected");
  GameObject& boardTab = world.CreateObject("LeaderboardTabSelected");
  homeTab.SetActive(false);
  GameObject& screen = world.CreateObject("Home");
  screen.SetActive(false);
  auto& marker = screen.AddComponent<home>();
  marker.unselected = {&storeTab, &boardTab};
  marker.selected = &homeTab;

  screen.SetActive(true);
  EXPECT_TRUE(homeTab.ActiveSelf());
  EXPECT_FALSE(storeTab.ActiveSelf());
  EXPECT_FALSE(boardTab.ActiveSelf());
}

TEST(StoreTabs, TheStoreAlwaysOpensOnCoins) {
  engine::World world;
  GameObject& screen = world.CreateObject("Store");
  auto make = [&](const char* name) { return &world.CreateObject(name, &screen); };
  screen.SetActive(false);
  auto& tabs = screen.AddComponent<store>();
  tabs.Coinsselected = make("CoinsSelected");
  tabs.coinsscrollview = make("CoinsScrollView");
  tabs.cointext = make("CoinText");
  tabs.ballsselected = make("BallsSelected");
  tabs.ballsscrollview = make("BallsScrollView");
  tabs.balltext = make("BallText");
  auto coinsShown = [&] {
    return tabs.Coinsselected->ActiveSelf() && tabs.coinsscrollview->ActiveSelf() &&
           tabs.cointext->ActiveSelf() && !tabs.ballsselected->ActiveSelf() &&
           !tabs.ballsscrollview->ActiveSelf() && !tabs.balltext->ActiveSelf();
  };
  auto ballsShown = [&] {
    return !tabs.Coinsselected->ActiveSelf() && !tabs.coinsscrollview->ActiveSelf() &&
           !tabs.cointext->ActiveSelf() && tabs.ballsselected->ActiveSelf() &&
           tabs.ballsscrollview->ActiveSelf() && tabs.balltext->ActiveSelf();
  };

  screen.SetActive(true);
  EXPECT_TRUE(coinsShown());
  tabs.ShowBalls();
  EXPECT_TRUE(ballsShown());
  tabs.ShowCoins();
  EXPECT_TRUE(coinsShown());

  // Left on the balls page, the store opens on coins the next time.
  tabs.ShowBalls();
  screen.SetActive(false);
  screen.SetActive(true);
  EXPECT_TRUE(coinsShown());
}

}  // namespace
}  // namespace ringshot
