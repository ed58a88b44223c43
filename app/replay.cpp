/*
 * Plays recorded runs back and compares how they end with what their files say. Verification feeds
 * the file straight to the simulation, while a replay starts a whole GameHost on a scratch data
 * directory, waits until its data is loaded, hands it the run and advances frames until the
 * recorder reports an outcome. Headless, the frames are stepped here; with a window, a callback
 * given to RunWindow walks through loading, playing and ended. Both ways turn the result into the
 * same exit statuses.
 */
#include "app/replay.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

#include "app/game_host.h"
#include "app/run_recorder.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "gameplay/setup_config.h"
#include "platform/data_dir_lock.h"
#include "platform/prefs/player_prefs.h"
#include "sim/run_sim.h"

namespace ringshot::app {

namespace {

// One headless frame of fixed length, so playback does not depend on how fast the machine runs.
// BeforeTick comes first, as in the windowed loop.
void Step(GameHost& host) {
  host.BeforeTick();
  host.world().Tick(engine::Clock::kFrame);
}

// Press and release go into separate ticks, so the UI sees the button held for a frame before it
// is let go. Costs two frames, or none when no such button is visible.
bool Click(GameHost& host, const std::string& name) {
  engine::World& w = host.world();
  engine::GameObject* button = w.ui().FindVisibleButton(name);
  if (!button) return false;
  engine::Vec2 at = w.ui().RectOf(*button).center;
  w.input().FeedPointerDown(at);
  Step(host);
  w.input().FeedPointerUp(at);
  Step(host);
  return true;
}

GameOptions ReplayOptions(const std::string& dir, bool headless) {
  GameOptions o;
  o.dataDir = dir;
  o.headless = headless;
  o.recordRuns = false;  // a replay is no new run
  o.playback = true;     // and starts at once: no ads, questions or loading pause in front of it
  return o;
}

std::optional<RunFile> LoadOrSay(const std::string& path, std::ostream& err) {
  std::string why;
  auto run = RunFile::Load(path, &why);
  if (!run) err << "ringshot: " << path << ": " << why << "; it cannot be replayed\n";
  return run;
}

}  // namespace

// Milliseconds are split into seconds and a zero-padded remainder: 45033 prints as 45.033. The
// field state is not printed, so two outcomes that differ can read the same.
std::string DescribeOutcome(const RunOutcome& o) {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "score %d, coins %lld (%d pickups), time %lld.%03lld s, %llu frames, %s", o.score,
                static_cast<long long>(o.coins), o.pickups, static_cast<long long>(o.timeMs / 1000),
                static_cast<long long>(o.timeMs % 1000), static_cast<unsigned long long>(o.frames),
                o.over ? "game over" : "left");
  return buf;
}

bool BringToMenu(GameHost& host, int limitFrames) {
  // A missing "loading" or "consent" key counts as true, so a dump that is not filled in yet reads
  // as not loaded. A null "best" means the same.
  auto loaded = [&] {
    auto d = host.Dump();
    return d.value("loading", true) == false && d.value("consent", true) == false &&
           d.contains("best") && !d["best"].is_null();
  };
  // The limit counts passes, not ticks: a pass that answers the consent question takes up to
  // twelve ticks, ten for the panel and two for the click.
  for (int i = 0; i < limitFrames; ++i) {
    if (loaded()) return true;
    if (host.world().ui().FindVisibleButton("ConsentYesButton")) {
      for (int k = 0; k < 10; ++k) Step(host);  // the panel has scaled in
      Click(host, "ConsentYesButton");
      continue;
    }
    Step(host);
  }
  // Checked once more, since the last pass may have been the one that finished loading.
  return loaded();
}

std::optional<RunOutcome> ReplayHeadless(GameHost& host, const RunFile& run, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<RunOutcome> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!BringToMenu(host)) return fail("the game did not reach its menu");
  // StartReplay is given `error` directly, so its own reason reaches the caller without going
  // through `fail`.
  if (!host.StartReplay(run, error)) return std::nullopt;
  RunRecorder& runs = *host.runs();
  // The run's own frames, and the one that lays it out; a run that has not ended by then
  // does not reproduce.
  std::uint64_t limit = run.outcome.frames + 2;
  // For a run recorded with 1366 frames this steps at most 1368 times, and stops earlier once
  // there is an outcome.
  for (std::uint64_t i = 0; i < limit && !runs.PlayedOutcome(); ++i) Step(host);
  if (!runs.PlayedOutcome())
    return fail("the replayed run did not end within its " + std::to_string(run.outcome.frames) +
                " frames");
  return *runs.PlayedOutcome();
}

namespace {

// The run in `path` and a scratch data directory to play it on; false, said on `err`, when
// either cannot be had.
bool OpenRun(const std::string& path, std::ostream& err, std::optional<RunFile>& run,
             std::unique_ptr<platform::TempDataDir>& scratch) {
  run = LoadOrSay(path, err);
  if (!run) return false;
  std::string why;
  // The replaying game gets this directory as its data directory, so it does not work on the
  // player's own.
  scratch = platform::TempDataDir::Create(&why);
  if (!scratch) err << "ringshot: " << why << "\n";
  return scratch != nullptr;
}

}  // namespace

int VerifyRunFile(const std::string& path, std::ostream& out, std::ostream& err) {
  auto run = LoadOrSay(path, err);
  if (!run) return kUnusableRun;
  // The play field alone, as a server verifies: no screens, no services, no scratch directory.
  std::optional<SetupConfig> config;
  // Without the configuration nothing can be said about the run, so this counts as unusable and
  // not as failing to reproduce.
  try {
    config = SetupConfig::Load(SetupConfig::DefaultPath());
  } catch (const std::exception& e) {
    err << "ringshot: " << e.what() << "; runs cannot be verified without it\n";
    return kUnusableRun;
  }
  sim::RunVerdict v = sim::VerifyRun(*config, *run);
  if (v.status == sim::RunVerdict::Status::Unusable) {
    err << "ringshot: " << path << ": " << v.why << "\n";
    return kUnusableRun;
  }
  if (v.Reproduced()) {
    out << "reproduced: " << DescribeOutcome(v.replayed) << "\n";
    return kReproduced;
  }
  // Prints both outcomes side by side. Since the text leaves out the field state, a difference
  // there is named separately; a replay that did not end has no outcome to print and gives its
  // reason instead.
  out << "does not reproduce: the file says " << DescribeOutcome(run->outcome) << "; replayed, "
      << (v.ended ? DescribeOutcome(v.replayed) +
                        (v.replayed.state != run->outcome.state ? " (the field differs)" : "")
                  : v.why)
      << "\n";
  return kNotReproduced;
}

// Checks every file even after a bad one. An empty list returns kReproduced.
int VerifyRunFiles(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
  int worst = kReproduced;
  for (const std::string& path : paths) {
    if (paths.size() > 1) out << path << ": ";
    int status = VerifyRunFile(path, out, err);
    // The reason went to `err`, so the line begun on `out` with the path still has to be finished.
    if (paths.size() > 1 && status == kUnusableRun) out << "unusable\n";
    // Taking the maximum relies on the statuses being ordered 0, 1, 2 from best to worst.
    worst = std::max(worst, status);  // unusable over not reproduced over reproduced
  }
  return worst;
}

int ReplayRunFile(const std::string& path, bool headless, std::ostream& out, std::ostream& err) {
  std::optional<RunFile> run;
  // Declared before the hosts below, so it is destroyed after them and the directory's owner
  // outlives the game using it.
  std::unique_ptr<platform::TempDataDir> scratch;
  if (!OpenRun(path, err, run, scratch)) return kUnusableRun;
  std::string why;
  if (headless) {
    GameHost host(ReplayOptions(scratch->Path().string(), true));
    auto got = ReplayHeadless(host, *run, &why);
    host.Shutdown();
    platform::PlayerPrefs::Close();
    if (!got) {
      err << "ringshot: " << path << ": " << why << "\n";
      // A run still playing was started but did not end in time, so it does not reproduce;
      // otherwise it never got under way.
      return host.runs()->Playing() ? kNotReproduced : kUnusableRun;
    }
    out << "replayed: " << DescribeOutcome(*got)
        << (*got == run->outcome ? "" : " (not as recorded)") << "\n";
    return *got == run->outcome ? kReproduced : kNotReproduced;
  }

  GameHost host(ReplayOptions(scratch->Path().string(), false));
  // The run starts as soon as the player's data is in (a few frames): the playback game asks no
  // question and shows no ad.
  enum class Phase { Loading, Playing, Ended } phase = Phase::Loading;
  int afterEnd = 0;
  int status = kReproduced;
  // The callback calls only BeforeTick and, unlike Step, does not tick the world itself. It
  // captures the locals above by reference, which works because they stay in scope until RunWindow
  // returns.
  int ran = engine::sdl::RunWindow(host.world(), engine::sdl::WindowOptions{}, [&] {
    engine::World& w = host.world();
    if (phase == Phase::Loading) {
      auto d = host.Dump();
      bool loaded = d.value("loading", true) == false && d.value("consent", true) == false &&
                    d.contains("best") && !d["best"].is_null();
      if (loaded) {
        if (!host.StartReplay(*run, &why)) {
          err << "ringshot: " << path << ": " << why << "\n";
          status = kUnusableRun;
          w.quitRequested = true;
          return;
        }
        // Falls through to BeforeTick, so playback begins in this same callback.
        phase = Phase::Playing;
      }
    }
    host.BeforeTick();
    if (phase == Phase::Playing) {
      // The outcome is looked at after BeforeTick and reported once, because the phase then moves
      // on to Ended.
      const auto& got = host.runs()->PlayedOutcome();
      if (got) {
        out << "replayed: " << DescribeOutcome(*got)
            << (*got == run->outcome ? "" : " (not as recorded)") << "\n";
        out.flush();
        status = *got == run->outcome ? kReproduced : kNotReproduced;
        // The same allowance as headless: a run of 1366 frames is given up when the played count
        // reaches 1369.
        phase = Phase::Ended;
      } else if (host.runs()->PlayedFrames() > run->outcome.frames + 2) {
        out << "replayed: the run did not end within its frames (not as recorded)\n";
        status = kNotReproduced;
        phase = Phase::Ended;
      }
    } else if (phase == Phase::Ended && ++afterEnd > 90) {
      w.quitRequested = true;  // three seconds on the end screen, then the window closes
    }
  });
  host.Shutdown();
  platform::PlayerPrefs::Close();
  // A failure of the window itself takes precedence over the result of the replay.
  return ran != 0 ? ran : status;
}

}  // namespace ringshot::app
