// The settings toggles through the headless runner on one data directory: what the player
// switches off stays off at the next launch, and with vibration off the run plays no haptic.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/game_host.h"
#include "app/headless_runner.h"
#include "platform/haptics.h"
#include "tests/app/app_fixture.h"

using namespace ringshot;
using nlohmann::json;

namespace {

struct Launch {
  int status = 0;
  std::string err;
  std::vector<json> dumps;
  std::size_t haptics = 0;  // haptics asked for and let through during the launch
};

Launch RunLaunch(const std::filesystem::path& dir, const std::string& script) {
  app::GameOptions options;
  options.headless = true;
  options.dataDir = dir.string();
  Launch out;
  platform::Haptics::Clear();
  app::GameHost host(options);
  std::istringstream in(script);
  std::ostringstream lines, err;
  out.status = app::RunScript(host, in, lines, err);
  out.haptics = platform::Haptics::Played().size();
  host.Shutdown();
  out.err = err.str();
  std::istringstream read(lines.str());
  for (std::string line; std::getline(read, line);) out.dumps.push_back(json::parse(line));
  return out;
}

json Settings(bool music, bool efx, bool vibration) {
  return {{"music", music}, {"efx", efx}, {"vibration", vibration}};
}

TEST(SettingsFlow, TogglesSurviveARestartAndVibrationOffSilencesTheRunsHaptics) {
  testing_app::TempDir dir;
  // First launch: everything on; music and vibration switched off; effects off and on again.
  Launch first = RunLaunch(dir.Path(),
                           "frames 3\nclick ConsentYesButton\nseconds 5\ndump\n"
                           "click SettingsButton\nframes 10\n"
                           "click MusicButton\nclick VibrationButton\n"
                           "click EfxButton\nclick EfxButton\ndump\n"
                           "click EfxButton\ndump\nclick CloseSettingsButton\nframes 10\n");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(first.dumps.size(), 3u);
  EXPECT_EQ(first.dumps[0]["settings"], Settings(true, true, true));
  EXPECT_EQ(first.dumps[1]["settings"], Settings(false, true, false));
  EXPECT_EQ(first.dumps[2]["settings"], Settings(false, false, false));

  // Second launch on the same directory: the settings are as left, and a whole run of shots,
  // hits and strikes asks the motor for nothing.
  Launch second = RunLaunch(
      dir.Path(),
      "seconds 5\ndump\nclick PlayButton\nframes 10\nclick EndlessButton\nautoplay 20\ndump\n");
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_EQ(second.dumps.size(), 2u);
  EXPECT_EQ(second.dumps[0]["settings"], Settings(false, false, false));
  EXPECT_GT(second.dumps[1]["shots"].get<int>(), 0);
  EXPECT_EQ(second.haptics, 0u);

  // Vibration back on: the same run is felt again.
  Launch third = RunLaunch(
      dir.Path(),
      "seconds 5\nclick SettingsButton\nframes 10\nclick VibrationButton\n"
      "click CloseSettingsButton\nframes 10\nclick PlayButton\nframes 10\nclick EndlessButton\n"
      "autoplay 20\ndump\n");
  ASSERT_EQ(third.status, 0) << third.err;
  ASSERT_EQ(third.dumps.size(), 1u);
  EXPECT_EQ(third.dumps[0]["settings"], Settings(false, false, true));
  EXPECT_GT(third.haptics, 0u);
}

}  // namespace
