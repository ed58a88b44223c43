// Verifying a recorded run: re-playing an autoplayed run of a few minutes on the play field
// alone (sim/run_sim.h, what the server runs). goal_ratio is the verify time, the field built
// and played, over a thousandth of the run's length (a five-minute run in 300 ms meets it), on
// one core. BM_ReplayInGame is the whole game's world stepped through its screens, for
// comparison (its game_goal_ratio is no goal).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "app/game_host.h"
#include "app/replay.h"
#include "app/run_recorder.h"
#include "engine/ui.h"
#include "gameplay/setup_config.h"
#include "gameplay/ui_manager.h"
#include "platform/prefs/player_prefs.h"
#include "sim/run_sim.h"

namespace {

using namespace ringshot;
using Clock = std::chrono::steady_clock;

constexpr int kBotSeconds = 180;

std::filesystem::path FreshDir() {
  std::random_device rd;
  auto dir =
      std::filesystem::temp_directory_path() / ("ringshot-bench-replay-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

app::GameOptions Options(const std::filesystem::path& dir) {
  app::GameOptions o;
  o.seed = 3;
  o.dataDir = dir.string();
  o.headless = true;
  o.recordRuns = false;
  return o;
}

void Step(app::GameHost& host) {
  host.BeforeTick();
  host.world().Tick(engine::Clock::kFrame);
}

// Three minutes of the built-in player, then the player leaves for the menu.
const app::RunFile& Recorded() {
  static const app::RunFile run = [] {
    auto dir = FreshDir();
    app::RunFile r;
    {
      app::GameHost host(Options(dir));
      if (!app::BringToMenu(host) || !UIManager::uimanager)
        throw std::runtime_error("the game did not load");
      UIManager::uimanager->EndlessRoad();
      host.SetAutoplay(true);
      for (int i = 0; i < kBotSeconds * 30; ++i) Step(host);
      host.SetAutoplay(false);
      // The player leaves for the menu: pause, then its menu button.
      for (const char* button : {"PauseButton", "MenuButton"}) {
        for (int i = 0; i < 15; ++i) Step(host);
        engine::GameObject* b = host.world().ui().FindVisibleButton(button);
        if (!b) throw std::runtime_error(std::string("no ") + button);
        engine::Vec2 at = host.world().ui().RectOf(*b).center;
        host.world().input().FeedPointerDown(at);
        Step(host);
        host.world().input().FeedPointerUp(at);
        Step(host);
      }
      if (!host.runs()->LastRun()) throw std::runtime_error("the run never ended");
      r = *host.runs()->LastRun();
      host.Shutdown();
    }
    platform::PlayerPrefs::Close();
    std::filesystem::remove_all(dir);
    return r;
  }();
  return run;
}

void BM_VerifyRun(benchmark::State& state) {
  const app::RunFile& run = Recorded();
  static const SetupConfig config = SetupConfig::Load(SetupConfig::DefaultPath());
  double runSeconds = static_cast<double>(run.outcome.frames) / 30.0;
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    sim::RunVerdict v = sim::VerifyRun(config, run);
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    ++n;
    if (!v.Reproduced()) {
      state.SkipWithError(("the recorded run did not reproduce: " + v.why).c_str());
      break;
    }
  }
  if (n == 0) return;
  state.counters["run_s"] = runSeconds;
  state.counters["verify_ms"] = 1000 * total / n;
  state.counters["goal_ratio"] = (total / n) / (runSeconds / 1000);
}
BENCHMARK(BM_VerifyRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReplayInGame(benchmark::State& state) {
  const app::RunFile& run = Recorded();
  double runSeconds = static_cast<double>(run.outcome.frames) / 30.0;
  double total = 0, resim = 0;
  int n = 0;
  for (auto _ : state) {
    auto dir = FreshDir();
    auto t0 = Clock::now();
    std::optional<app::RunOutcome> got;
    double simSeconds = 0;
    {
      app::GameHost host(Options(dir));
      if (!app::BringToMenu(host)) {
        state.SkipWithError("the game did not load");
        break;
      }
      auto t1 = Clock::now();
      std::string why;
      got = app::ReplayHeadless(host, run, &why);
      simSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
      host.Shutdown();
    }
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    resim += simSeconds;
    ++n;
    platform::PlayerPrefs::Close();
    std::filesystem::remove_all(dir);
    if (!got || !(*got == run.outcome)) {
      state.SkipWithError("the recorded run did not reproduce");
      break;
    }
  }
  if (n == 0) return;
  state.counters["run_s"] = runSeconds;
  state.counters["verify_ms"] = 1000 * total / n;
  state.counters["resim_ms"] = 1000 * resim / n;
  state.counters["game_ratio"] = (total / n) / (runSeconds / 1000);
  state.counters["resim_ratio"] = (resim / n) / (runSeconds / 1000);
}
BENCHMARK(BM_ReplayInGame)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
