// The web build's frame pacing: the page left to its built-in player (?autoplay=1) in Debian's
// Chromium (headless, software GL) on a phone-sized screen, served by the real ringshot-server,
// for RINGSHOT_WEB_BENCH_SECONDS (600). tests/web/autoplay_bench.mjs drives it and measures every
// animation frame.
//  - BM_AutoplayFrames: goal_ratio = the share of frames over the 33 ms frame budget / 1 %, so 1
//    or less means 99 % of frames made the budget. The budget is the anchor: frame_budget_ms.
//    Beside it: the first frame, the download and the memory over the run as goal ratios of their
//    own, the game's work in a frame (p99), and the machine's load average at the start and the
//    end (a loaded machine with software GL drops frames the game did not cause).
// The page is the one `make web` built (RINGSHOT_WEB_DIR, else build-web/game in the source
// tree); without it, node, chromium or tests/web's node modules the benchmark is skipped with a
// message.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double kFrameBudgetMs = 33.3;
constexpr double kGoalShareOver = 0.01;

std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool OnPath(const std::string& name) {
  std::stringstream dirs(Env("PATH", "/usr/bin:/bin"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (::access((fs::path(dir.empty() ? "." : dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = -1;
  in >> one;
  return one;
}

// Runs argv in `dir` and returns its standard output; its errors go to ours. exitCode gets its
// status (-1 when it could not start).
std::string Run(const std::vector<std::string>& argv, const fs::path& dir, int& exitCode) {
  exitCode = -1;
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (started == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  ::close(out[0]);
  return text;
}

void BM_AutoplayFrames(benchmark::State& state) {
  const fs::path tests = fs::path(RINGSHOT_SOURCE_DIR) / "tests" / "web";
  const fs::path web =
      Env("RINGSHOT_WEB_DIR", (fs::path(RINGSHOT_SOURCE_DIR) / "build-web" / "game").string());
  const std::string chromium = Env("CHROMIUM", "/usr/bin/chromium");
  std::string missing;
  if (!fs::exists(web / "ringshot.wasm"))
    missing = "the web build (make web) at " + web.string();
  else if (!OnPath("node"))
    missing = "node";
  else if (::access(chromium.c_str(), X_OK) != 0)
    missing = "chromium at " + chromium;
  else if (!fs::exists(tests / "node_modules" / "puppeteer-core"))
    missing = "tests/web's node modules (npm ci there)";
  if (!missing.empty()) {
    state.SkipWithError(("no " + missing + ": the web frames are not measured").c_str());
    for (auto _ : state) {
    }
    return;
  }
  const std::string seconds = Env("RINGSHOT_WEB_BENCH_SECONDS", "600");
  nlohmann::json result;
  double loadStart = 0, loadEnd = 0;
  for (auto _ : state) {
    loadStart = LoadAverage();
    int code = 0;
    const std::string out =
        Run({"node", "autoplay_bench.mjs", RINGSHOT_SERVER_BINARY, web.string(), seconds}, tests,
            code);
    loadEnd = LoadAverage();
    result = nlohmann::json::parse(out, nullptr, false);
    if (code != 0 || result.is_discarded() || !result.contains("framesOver33ms")) {
      state.SkipWithError(("autoplay_bench.mjs ended with " + std::to_string(code)).c_str());
      return;
    }
  }
  const auto& goals = result["goal_ratio"];
  state.counters["goal_ratio"] = result["framesOver33ms"].get<double>() / kGoalShareOver;
  state.counters["frame_budget_ms"] = kFrameBudgetMs;
  state.counters["frames"] = result["frames"].get<double>();
  state.counters["frames_over_budget_pct"] = 100 * result["framesOver33ms"].get<double>();
  state.counters["frame_p50_ms"] = result["frameP50Ms"].get<double>();
  state.counters["frame_p99_ms"] = result["frameP99Ms"].get<double>();
  state.counters["game_work_p99_ms"] = result["workP99Ms"].get<double>();
  state.counters["first_frame_goal_ratio"] = goals["firstFrame"].get<double>();
  state.counters["download_goal_ratio"] = goals["download"].get<double>();
  state.counters["memory_flat_goal_ratio"] = goals["memoryFlat"].get<double>();
  state.counters["threads_live"] = result["threadsAtEnd"]["live"].get<double>();
  state.counters["load_1m_start"] = loadStart;
  state.counters["load_1m_end"] = loadEnd;
}

BENCHMARK(BM_AutoplayFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
