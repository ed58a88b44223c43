// The back key as a desktop player uses Escape: it closes the topmost panel, pauses a run, and
// on the menu asks before the game quits.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "kit/widget_factory.h"

namespace ringshot {
namespace {

using testing_app::Game;

void Escape(Game& g) {
  g.world().input().FeedKeyDown("escape");
  g.Frames(12);  // and the panel it opens has popped in
}

bool Shown(Game& g, const char* screen) { return g.Dump()["screens"][screen].get<bool>(); }
bool QuitAsked(Game& g) { return g.ButtonCentre("QuitYesButton").has_value(); }

TEST(BackKey, ClosesTheTopmostPanelAndAsksBeforeQuittingFromTheMenu) {
  Game g;
  ASSERT_TRUE(g.Ready());
  // Each panel opened from the menu closes with one press, back to the menu, which is not asked
  // to quit on the same press.
  struct Case {
    const char* open;
    const char* screen;
  };
  for (Case c : {Case{"SettingsButton", "settings"}, Case{"StoreButton", "store"},
                 Case{"PlayButton", "modeChooser"}, Case{"LeaderboardButton", "leaderboard"}}) {
    SCOPED_TRACE(c.open);
    ASSERT_TRUE(g.Click(c.open));
    g.Frames(12);
    ASSERT_TRUE(Shown(g, c.screen));
    Escape(g);
    EXPECT_FALSE(Shown(g, c.screen));
    EXPECT_TRUE(Shown(g, "mainMenu"));
    EXPECT_FALSE(QuitAsked(g));
  }
  // On the bare menu: the question; a second press closes it, and the game stays.
  Escape(g);
  ASSERT_TRUE(QuitAsked(g));
  Escape(g);
  EXPECT_FALSE(QuitAsked(g));
  EXPECT_FALSE(g.world().quitRequested);
  Escape(g);
  ASSERT_TRUE(g.Click("QuitNoButton"));
  EXPECT_FALSE(g.world().quitRequested);
  Escape(g);
  ASSERT_TRUE(g.Click("QuitYesButton"));
  EXPECT_TRUE(g.world().quitRequested);
}

TEST(BackKey, PausesARunAndResumesIt) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.StartRun("EndlessButton"));
  g.Frames(5);
  ASSERT_EQ(g.Dump()["state"], "PLAYING");
  Escape(g);
  EXPECT_EQ(g.Dump()["state"], "PAUSED");
  EXPECT_TRUE(Shown(g, "pause"));
  Escape(g);
  EXPECT_EQ(g.Dump()["state"], "PLAYING");
  EXPECT_FALSE(QuitAsked(g));
}

TEST(BackKey, DoesNothingWhileTheConsentQuestionWaits) {
  Game g;
  ASSERT_TRUE(g.Until([&] { return g.ButtonCentre("ConsentYesButton").has_value(); }));
  Escape(g);
  EXPECT_TRUE(g.ButtonCentre("ConsentYesButton").has_value());
  EXPECT_FALSE(QuitAsked(g));
}

TEST(MainMenu, TheCornerButtonsKeepClearOfTheTitle) {
  Game g;
  ASSERT_TRUE(g.Ready());
  engine::GameObject& menu = *g.world().Find("MainMenu");
  engine::ScreenRect title = g.world().ui().RectOf(widgets::Part(menu, "Title"));
  for (const char* corner : {"SettingsButton", "StoreButton"}) {
    engine::ScreenRect button = g.world().ui().RectOf(widgets::Part(menu, corner));
    bool apart = title.center.y - title.size.y / 2 > button.center.y + button.size.y / 2 ||
                 std::abs(title.center.x - button.center.x) > (title.size.x + button.size.x) / 2;
    EXPECT_TRUE(apart) << corner;
  }
}

}  // namespace
}  // namespace ringshot
