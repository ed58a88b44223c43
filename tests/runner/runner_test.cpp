/*
 * Runs small text scripts through app::RunScript against a headless game host and checks the
 * returned status, the output and the error text. RunText gives each script its own temporary data
 * directory and plays a first launch there, so tests share no saved state. Bad scripts must end
 * with status 2 and an exact message, while a good one ends with 0 and its dump lines are parsed
 * back as JSON.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/game_host.h"
#include "app/headless_runner.h"
#include "tests/app/app_fixture.h"

using namespace ringshot;

namespace {

struct ScriptRun {
  int status;
  std::string out, err;
};

// The script runs for a returning player: an earlier launch answered the consent question.
// With `loaded` it starts once the loading screen has gone, else at the launch's first frame.
ScriptRun RunText(const std::string& script, bool loaded = true) {
  testing_app::TempDir dir;
  app::GameOptions options;
  options.headless = true;
  options.dataDir = dir.Path().string();
  ScriptRun r;
  {
    // The inner scope destroys this host before the next one is built on the same directory, so
    // the script's launch sees only what the first one stored.
    app::GameHost first(options);
    EXPECT_TRUE(testing_app::Driver(first).Ready());
    first.Shutdown();
  }
  {
    app::GameHost host(options);
    if (loaded) {
      EXPECT_TRUE(testing_app::Driver(host).Ready());
    }
    std::istringstream in(script);
    std::ostringstream out, err;
    r.status = app::RunScript(host, in, out, err);
    host.Shutdown();
    r.out = out.str();
    r.err = err.str();
  }
  return r;
}

TEST(HeadlessRunner, BadLinesStopTheRunNamingTheirLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"frames 2\n\n# a comment\nwobble 3\n", "script:4: unknown command 'wobble'\n"},
      {"frames two\n", "script:1: N must be a number, not 'two'\n"},
      {"frames 1.5\n", "script:1: N must be a whole number >= 0\n"},
      {"seconds\n", "script:1: usage: seconds S\n"},
      {"tap 10\n", "script:1: usage: tap X Y\n"},
      {"dump extra\n", "script:1: usage: dump\n"},
      {"key tab\n", "script:1: key must be space, escape, enter or backspace\n"},
      {"wheel up\n", "script:1: NOTCHES must be a number, not 'up'\n"},
      // Past the bound of a command's frames, and past what a coordinate can hold: refused
      // instead of running for ever or turning into no number at all.
      {"seconds 1e12\n", "script:1: S must be at most 33333333\n"},
      {"autoplay 1e12\n", "script:1: S must be at most 33333333\n"},
      {"press 1e39 5\n", "script:1: X is too large\n"},
      {"wheel -1e300\n", "script:1: NOTCHES is too large\n"},
      {"type Alice\n", "script:1: no text field has the focus (click one first)\n"},
      {"frames 1\nclick NoSuchButton\n",
       "script:2: no visible button named 'NoSuchButton' (visible: PlayButton, PromoButton, "
       "SettingsButton, StoreButton, LeaderboardButton, SocialLinkButton, LogOutButton)\n"},
      // Buttons of an overlay come after those of the screen it covers.
      {"click PlayButton\nclick Play\n",
       "script:2: no visible button named 'Play' (visible: PlayButton, PromoButton, SettingsButton, "
       "StoreButton, LeaderboardButton, SocialLinkButton, LogOutButton, EndlessButton, FastShotButton, "
       "CloseModeButton)\n"},
      {"click PlayButton\nframes 10\nclick EndlessButton\nclick PauseButton\nclick PlayButton\n",
       "script:5: no visible button named 'PlayButton' (visible: PauseButton, ResumeButton, "
       "RestartButton, MenuButton)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptRun r = RunText(c.script);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error);
  }
}

TEST(HeadlessRunner, DumpPrintsOneJsonLinePerCall) {
  // Starting before the loading screen has gone keeps the counters at zero for the first dump.
  ScriptRun r = RunText("dump\nframes 12   # twelve frames make 0.4 s\nseconds 1\ndump\n", false);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string first, second, extra;
  ASSERT_TRUE(std::getline(lines, first));
  ASSERT_TRUE(std::getline(lines, second));
  EXPECT_FALSE(std::getline(lines, extra));
  auto a = nlohmann::json::parse(first);
  auto b = nlohmann::json::parse(second);
  EXPECT_EQ(a["frame"], 0);
  // 12 frames plus 30 for the one second make 42, and 42 / 30 gives the 1.4 s below.
  EXPECT_EQ(b["frame"], 42);
  EXPECT_NEAR(b["time"].get<double>(), 1.4, 1e-9);
  EXPECT_NEAR(b["unscaledTime"].get<double>(), 1.4, 1e-9);
  EXPECT_EQ(b["timeScale"], 1.0);
  // The JSON library parses a non-negative integer as unsigned, so a negative or fractional count
  // would fail here.
  EXPECT_TRUE(b["objects"].is_number_unsigned());
}

}  // namespace
