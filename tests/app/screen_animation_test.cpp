// The screen animations as they are placed on the real screens: panels pop in (paused or not)
// with their shadows, the store's balls enter one after another, the loading spinner turns.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "kit/widget_factory.h"

namespace ringshot {
namespace {

using testing_app::Game;

engine::GameObject& Named(Game& g, const char* screen, const char* part) {
  return widgets::Part(*g.world().Find(screen), part);
}

TEST(ScreenAnimation, ThePauseCardPopsInWithItsShadowWhileTheGameIsPaused) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.StartRun("EndlessButton"));
  g.Frames(5);
  ASSERT_TRUE(g.Click("PauseButton"));
  ASSERT_EQ(g.world().clock().timeScale, 0);
  engine::GameObject& card = Named(g, "Pause", "PauseCard");
  engine::GameObject& shadow = Named(g, "Pause", "PauseCardShadow");
  EXPECT_LT(card.LocalScale().x, 0.9f);  // a frame in: still small
  EXPECT_FLOAT_EQ(shadow.LocalScale().x, card.LocalScale().x);
  g.Frames(10);
  EXPECT_FLOAT_EQ(card.LocalScale().x, 1);
  EXPECT_FLOAT_EQ(shadow.LocalScale().x, 1);
  // Opened again, it pops again.
  ASSERT_TRUE(g.Click("ResumeButton"));
  ASSERT_TRUE(g.Click("PauseButton"));
  EXPECT_LT(card.LocalScale().x, 0.9f);
}

TEST(ScreenAnimation, TheStoresBallsEnterOneAfterAnother) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.Click("StoreButton"));
  ASSERT_TRUE(g.Click("BallsTabButton"));
  g.Frames(4);
  float first = widgets::Part(Named(g, "Store", "Balls01"), "Face").alpha;
  float last = widgets::Part(Named(g, "Store", "Balls12"), "Face").alpha;
  EXPECT_GT(first, 0.2f);
  EXPECT_EQ(last, 0);
  // Every card can be tapped from the start: only its contents fade.
  EXPECT_TRUE(g.ButtonCentre("Balls12").has_value());
  g.Frames(30);
  for (const char* ball : {"Balls01", "Balls06", "Balls12"})
    EXPECT_FLOAT_EQ(widgets::Part(Named(g, "Store", ball), "Face").alpha, 1) << ball;
}

TEST(ScreenAnimation, TheLoadingSpinnerTurnsClockwiseAsSeen) {
  Game g;
  // While the consent question waits, game time stands still, and so does the spinner.
  ASSERT_TRUE(g.Until([&] { return g.ButtonCentre("ConsentYesButton").has_value(); }));
  engine::GameObject& spinner = Named(g, "Loading", "Spinner");
  float still = spinner.LocalRotation();
  g.Frames(5);
  EXPECT_FLOAT_EQ(spinner.LocalRotation(), still);
  g.Frames(10);
  ASSERT_TRUE(g.Click("ConsentYesButton"));
  float before = spinner.LocalRotation();
  g.Frames(3);
  // Element angles grow anticlockwise, so a clockwise turn makes them smaller.
  float turned = spinner.LocalRotation() - before;
  EXPECT_LT(turned, -1.0f);
  EXPECT_GT(turned, -90.0f);
}

}  // namespace
}  // namespace ringshot
