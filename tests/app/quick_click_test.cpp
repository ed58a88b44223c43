// A quick click, pressed and released between two frames, on a button that starts or resumes
// play: the button's tap is the button's, and the run it starts has fired nothing. Headless with
// the input fed straight in, and in the window with real SDL events.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app_fixture.h"
#include "engine/sdl/letterbox.h"
#include "engine/sdl/sdl_backend.h"

namespace ringshot {
namespace {

using testing_app::Game;

// Press and release on the button's centre, both before the one frame that sees them.
bool QuickClick(Game& g, const std::string& name) {
  auto at = g.ButtonCentre(name);
  if (!at) return false;
  g.world().input().FeedPointerDown(*at);
  g.world().input().FeedPointerUp(*at);
  g.Frames(1);
  return true;
}

int Shots(Game& g) { return g.Dump()["shots"].get<int>(); }

void Pause(Game& g) {
  ASSERT_TRUE(g.StartRun("EndlessButton"));
  g.Frames(5);
  ASSERT_TRUE(g.Click("PauseButton"));
  g.Frames(12);
  ASSERT_EQ(g.Dump()["state"], "PAUSED");
}

TEST(QuickClick, AButtonThatStartsOrResumesPlayFiresNothing) {
  struct Case {
    const char* button;
    std::function<void(Game&)> reach;
  };
  const Case cases[] = {
      {"EndlessButton",
       [](Game& g) {
         ASSERT_TRUE(g.Click("PlayButton"));
         g.Frames(10);
       }},
      {"FastShotButton",
       [](Game& g) {
         ASSERT_TRUE(g.Click("PlayButton"));
         g.Frames(10);
       }},
      {"ResumeButton", Pause},
      {"RestartButton", Pause},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Game g;
    ASSERT_TRUE(g.Ready());
    c.reach(g);
    if (::testing::Test::HasFatalFailure()) return;
    int before = Shots(g);
    ASSERT_TRUE(QuickClick(g, c.button));
    g.Frames(30);
    auto d = g.Dump();
    EXPECT_EQ(d["state"], "PLAYING");
    EXPECT_EQ(Shots(g), before) << "the button's tap fired";
    EXPECT_EQ(d["score"], 0);
  }
}

TEST(QuickClick, AQuickTapOnTheFieldStillFires) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.StartRun("EndlessButton"));
  g.Frames(30);  // the ball has flown into its first circle
  ASSERT_EQ(Shots(g), 0);
  g.world().input().FeedPointerDown({270, 700});
  g.world().input().FeedPointerUp({270, 700});
  g.Frames(1);
  EXPECT_EQ(Shots(g), 1);
}

// The first window of this process is the one RunWindow opened.
SDL_Window* OpenWindow() {
  for (Uint32 id = 1; id < 1000; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  return nullptr;
}

void PushMouse(Uint32 type, engine::Vec2 at) {
  SDL_Event e{};
  e.type = type;
  e.button.which = 0;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = static_cast<int>(at.x);
  e.button.y = static_cast<int>(at.y);
  SDL_PushEvent(&e);
}

TEST(QuickClick, InTheWindowARealClickOnEndlessFiresNothing) {
  const char* old = std::getenv("SDL_VIDEODRIVER");
  std::string saved = old ? old : "";
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::string why;
  if (!engine::sdl::DisplayAvailable(&why)) GTEST_SKIP() << why;

  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.Click("PlayButton"));
  g.Frames(10);
  auto endless = g.ButtonCentre("EndlessButton");
  ASSERT_TRUE(endless);
  g.world().targetFrameRate = 240;  // quick; the frames' lengths do not matter here

  int frame = 0;
  bool clicked = false;
  int status = engine::sdl::RunWindow(g.world(), {}, [&] {
    g.host.BeforeTick();
    if (frame++ == 2) {
      // Both events wait in SDL's queue for the same frame, as a fast click does.
      SDL_Window* window = OpenWindow();
      ASSERT_NE(window, nullptr);
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      engine::Vec2 at = engine::sdl::ComputeLetterbox(static_cast<float>(w), static_cast<float>(h))
                            .ToOutput(*endless);
      PushMouse(SDL_MOUSEBUTTONDOWN, at);
      PushMouse(SDL_MOUSEBUTTONUP, at);
      clicked = true;
    }
    if (frame > 40) g.world().quitRequested = true;
  });
  if (saved.empty())
    ::unsetenv("SDL_VIDEODRIVER");
  else
    ::setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(clicked);
  auto d = g.Dump();
  EXPECT_EQ(d["state"], "PLAYING") << "the click reached EndlessButton";
  EXPECT_EQ(d["shots"], 0);
  EXPECT_EQ(d["score"], 0);
}

}  // namespace
}  // namespace ringshot
