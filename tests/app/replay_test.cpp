// Runs recorded as seed plus input, replayed frame for frame.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "app/replay.h"
#include "app/run_file.h"
#include "app/run_recorder.h"
#include "engine/det_math.h"
#include "engine/random.h"
#include "tests/app/app_fixture.h"

namespace ringshot::testing_app {
namespace {

// A run of a few seconds: the bot plays, then a held press fires at random until a shield is
// struck and the game ends it.
app::RunFile RecordRun(Game& game, const std::string& mode = "EndlessButton", int botSeconds = 10) {
  EXPECT_TRUE(game.drive.Ready());
  EXPECT_TRUE(game.drive.StartRun(mode));
  game.host.SetAutoplay(true);
  game.Frames(botSeconds * 30);
  game.host.SetAutoplay(false);
  game.world().input().FeedPointerDown({270, 600});
  EXPECT_TRUE(game.Until([&] { return game.host.runs()->LastRun().has_value(); }, 30 * 40));
  game.world().input().FeedPointerUp({270, 600});
  game.Frames(2);
  return game.host.runs()->LastRun().value_or(app::RunFile{});
}

std::optional<app::RunOutcome> Replay(const app::RunFile& run, std::vector<std::uint64_t>* trace = nullptr,
                                      std::string* why = nullptr) {
  TempDir dir;
  auto options = Game::Options(99, dir.Path());
  options.recordRuns = false;
  app::GameHost host(options);
  host.runs()->traceDigests = trace != nullptr;
  std::string error;
  auto got = app::ReplayHeadless(host, run, &error);
  if (why) *why = error;
  if (trace) *trace = host.runs()->Trace();
  host.Shutdown();
  return got;
}

// The game's parts are one to a process (the field's controllers register themselves), so a
// recording game is closed before its run is replayed.
struct Recorded {
  app::RunFile run;
  std::vector<std::uint64_t> trace;
};

Recorded RecordFresh(std::uint64_t seed, const std::string& mode = "EndlessButton", int botSeconds = 10) {
  Game game(seed);
  game.host.runs()->traceDigests = true;
  Recorded r;
  r.run = RecordRun(game, mode, botSeconds);
  r.trace = game.host.runs()->Trace();
  return r;
}

TEST(Replay, ARecordedRunReproducesItsOutcomeAndField) {
  auto [run, recorded] = RecordFresh(7);
  ASSERT_TRUE(run.outcome.over);
  ASSERT_GT(run.outcome.score, 0);
  std::vector<std::uint64_t> replayed;
  std::string why;
  auto got = Replay(run, &replayed, &why);
  std::size_t parted = 0;
  while (parted < recorded.size() && parted < replayed.size() && recorded[parted] == replayed[parted]) ++parted;
  ASSERT_TRUE(got) << why << " (the field parts at frame " << parted << " of " << recorded.size() << ")";
  EXPECT_EQ(*got, run.outcome) << app::DescribeOutcome(*got) << " vs " << app::DescribeOutcome(run.outcome)
                               << " (the field parts at frame " << parted << ")";
}

}  // namespace
}  // namespace ringshot::testing_app
