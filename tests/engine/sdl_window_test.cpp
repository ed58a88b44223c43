// The desktop window: refusing politely with no display, and a few frames on SDL's dummy video
// driver to check timing, pointer mapping through the letterbox, keys and closing.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/world.h"

using namespace ringshot::engine;

// A display that does not answer leaves libdbus holding one buffer until the process ends (a
// session bus SDL asks for on the way); it is the library's, not ours, so LeakSanitizer skips it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Sets or clears environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(Window, NoDisplayPrintsOneLinePointingToHeadless) {
  ScopedEnv env;
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("SDL_VIDEODRIVER", nullptr);

  std::string why;
  EXPECT_FALSE(sdl::DisplayAvailable(&why));
  EXPECT_FALSE(why.empty());

  World world;
  bool ticked = false;
  ::testing::internal::CaptureStderr();
  int status = sdl::RunWindow(world, {}, [&] { ticked = true; });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(ticked);
  EXPECT_EQ(err.rfind("ringshot: no display available (", 0), 0u) << err;
  EXPECT_NE(err.find("--headless"), std::string::npos) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

// A DISPLAY that names no X server: SDL would fall back to its offscreen driver and the game
// would run with no window. It must refuse instead, naming the display and --headless.
TEST(Window, DisplayNamingNoServerFailsNamingItAndHeadless) {
  const char* display = ":97";
  if (std::filesystem::exists("/tmp/.X11-unix/X97")) GTEST_SKIP() << "an X server runs on :97";
  ScopedEnv env;
  env.Set("DISPLAY", display);
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("SDL_VIDEODRIVER", nullptr);

  std::string why;
  EXPECT_FALSE(sdl::DisplayAvailable(&why));
  EXPECT_NE(why.find("DISPLAY=:97"), std::string::npos) << why;

  World world;
  bool ticked = false;
  ::testing::internal::CaptureStderr();
  int status = sdl::RunWindow(world, {}, [&] { ticked = true; });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(ticked);
  EXPECT_EQ(err.rfind("ringshot: no display available (", 0), 0u) << err;
  EXPECT_NE(err.find("DISPLAY=:97"), std::string::npos) << err;
  EXPECT_NE(err.find("--headless"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

void Push(SDL_Event e) { SDL_PushEvent(&e); }

SDL_Event Mouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.which = 0;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  return e;
}

TEST(Window, RunsFramesFeedsInputThroughTheLetterboxAndClosesOnQuit) {
  ScopedEnv env;
  env.Set("SDL_VIDEODRIVER", "dummy");
  std::string why;
  ASSERT_TRUE(sdl::DisplayAvailable(&why)) << why;

  World world;
  world.targetFrameRate = 240;  // keep the test quick; pacing itself is not timed here
  sdl::WindowOptions options;
  options.width = 270;  // half size: window pixels are half reference pixels
  options.height = 480;

  int frame = 0;
  std::vector<double> deltas;
  std::optional<Vec2> pressedAt, releasedAt;
  bool sawSpace = false, sawEscape = false;
  int status = sdl::RunWindow(world, options, [&] {
    if (frame > 0) deltas.push_back(world.clock().unscaledDeltaTime);
    Input& in = world.input();
    if (in.PointerDown()) pressedAt = in.PointerPosition();
    if (in.PointerUp()) releasedAt = in.PointerPosition();
    sawSpace |= in.KeyDown("space");
    sawEscape |= in.KeyDown("escape");
    switch (frame++) {
      case 1: Push(Mouse(SDL_MOUSEBUTTONDOWN, 135, 240)); break;
      case 3: Push(Mouse(SDL_MOUSEBUTTONUP, 27, 48)); break;
      case 5: {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_SPACE;
        Push(key);
        key.key.keysym.sym = SDLK_ESCAPE;
        Push(key);
        break;
      }
      case 7: {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        Push(quit);
        break;
      }
      default: break;
    }
    if (frame > 50) world.quitRequested = true;  // never hang if the quit event is lost
  });

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(world.quitRequested);
  EXPECT_EQ(frame, 8) << "the quit event ends the loop before another frame";
  ASSERT_FALSE(deltas.empty());
  EXPECT_DOUBLE_EQ(deltas.front(), Clock::kFrame);
  for (double d : deltas) {
    EXPECT_GT(d, 0);
    EXPECT_LE(d, 0.1);
  }
  ASSERT_TRUE(pressedAt);
  EXPECT_NEAR(pressedAt->x, 270, 1e-3);
  EXPECT_NEAR(pressedAt->y, 480, 1e-3);
  ASSERT_TRUE(releasedAt);
  EXPECT_NEAR(releasedAt->x, 54, 1e-3);
  EXPECT_NEAR(releasedAt->y, 96, 1e-3);
  EXPECT_TRUE(sawSpace);
  EXPECT_TRUE(sawEscape);
}

}  // namespace
