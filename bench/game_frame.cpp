// The whole game's frame, headless, with the built-in player at the controls: the per-frame
// cost (median and 99th percentile), how fast the headless runner fast-forwards, and whether
// memory stays flat over a ten-minute run. Each figure is reported as goal_ratio (1 or less
// meets the goal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "app/game_host.h"
#include "gameplay/game_manager.h"
#include "gameplay/ui_manager.h"
#include "platform/prefs/player_prefs.h"

namespace {

using namespace ringshot;
using Clock = std::chrono::steady_clock;

constexpr double kMedianGoalUs = 100;
constexpr double kP99GoalUs = 1000;
constexpr double kFramesPerSecondGoal = 10000;
constexpr double kMemoryGrowthGoal = 1.05;  // RSS may grow 5 % over ten minutes of play
// Simulated time at 30 frames a second: 600 s * 30 = 18000 frames.
constexpr int kTenMinutes = 18000;

// One headless game kept in play from construction to destruction. m_dir must stay declared before
// m_host, because members initialise in declaration order and the host's options are built from
// the directory's path.
class Session {
 public:
  Session() : m_dir(MakeDir()), m_host(Options(m_dir)) {
    // Start returns without doing anything while UIManager::uimanager is null, so the world gets
    // two frames before it is called.
    m_host.world().TickFrames(2);
    Start();
    m_host.SetAutoplay(true);
  }
  ~Session() {
    // The host shuts down and the preferences close before their directory is removed. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    m_host.Shutdown();
    platform::PlayerPrefs::Close();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  // One frame as both backends run it; a lost run is followed by a fresh one.
  void Frame() {
    m_host.BeforeTick();
    m_host.world().Tick(engine::Clock::kFrame);
  }
  // Called before each Frame, so a run that ended in the previous frame is replaced before the
  // next one is measured.
  void KeepPlaying() {
    UIManager* ui = UIManager::uimanager;
    if (ui && ui->gameState != GameState::PLAYING) Start();
  }

  engine::World& world() { return m_host.world(); }

 private:
  // The random suffix gives each Session a directory of its own, so saved data from one run does
  // not carry into another.
  static std::filesystem::path MakeDir() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("ringshot-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
  }
  static app::GameOptions Options(const std::filesystem::path& dir) {
    app::GameOptions o;
    o.seed = 7;
    o.dataDir = dir.string();
    o.headless = true;
    return o;
  }
  void Start() {
    UIManager* ui = UIManager::uimanager;
    if (!ui) return;
    // From any state but MENU the game passes through the main menu before the endless run begins.
    if (ui->gameState != GameState::MENU) ui->ShowMainMenu();
    ui->EndlessRoad();
  }

  std::filesystem::path m_dir;
  app::GameHost m_host;
};

// Takes the second field of statm, the resident page count, at 4096 bytes a page. Where the file
// can't be read the result is 0.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0;
}

void BM_FrameCost(benchmark::State& state) {
  std::vector<double> us;
  us.reserve(kTenMinutes);
  for (auto _ : state) {
    Session s;
    for (int i = 0; i < kTenMinutes; ++i) {
      // Restarting a lost run happens before t0, so its direct cost stays out of the frame
      // samples.
      s.KeepPlaying();
      auto t0 = Clock::now();
      s.Frame();
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  std::sort(us.begin(), us.end());
  double median = us[us.size() / 2];
  // With 18000 sorted samples this is index 17820; the min keeps the index inside the vector.
  double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  state.counters["median_goal_ratio"] = median / kMedianGoalUs;
  state.counters["p99_goal_ratio"] = p99 / kP99GoalUs;
  // The worse of the two ratios decides: a median of 50 us (0.5) with a p99 of 1500 us (1.5)
  // reports 1.5.
  state.counters["goal_ratio"] = std::max(median / kMedianGoalUs, p99 / kP99GoalUs);
  state.counters["budget_ratio"] = median / (1e6 / 30);  // of a 33.3 ms frame
}
BENCHMARK(BM_FrameCost)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FastForward(benchmark::State& state) {
  double fps = 0;
  for (auto _ : state) {
    Session s;
    // The clock starts once the Session is built, so loading is left out, but restarts inside the
    // loop count.
    auto t0 = Clock::now();
    for (int i = 0; i < kTenMinutes; ++i) {
      s.KeepPlaying();
      s.Frame();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    fps = kTenMinutes / seconds;
  }
  state.counters["frames_per_second"] = fps;
  // Higher is better here, so the goal is divided by the measurement: 20000 frames a second gives
  // 0.5.
  state.counters["goal_ratio"] = kFramesPerSecondGoal / fps;
}
BENCHMARK(BM_FastForward)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemoryOverTenMinutes(benchmark::State& state) {
  double objectsStart = 0, objectsEnd = 0, rssStart = 0, rssEnd = 0;
  for (auto _ : state) {
    Session s;
    // Warm up a minute first: caches, pools and the first circles settle.
    for (int i = 0; i < 1800; ++i) {
      s.KeepPlaying();
      s.Frame();
    }
    objectsStart = static_cast<double>(s.world().ObjectCount());
    rssStart = ResidentBytes();
    for (int i = 0; i < kTenMinutes; ++i) {
      s.KeepPlaying();
      s.Frame();
    }
    objectsEnd = static_cast<double>(s.world().ObjectCount());
    rssEnd = ResidentBytes();
  }
  state.counters["objects_start"] = objectsStart;
  state.counters["objects_end"] = objectsEnd;
  state.counters["rss_start_mb"] = rssStart / 1e6;
  state.counters["rss_end_mb"] = rssEnd / 1e6;
  double growth = rssStart > 0 ? rssEnd / rssStart : 0;
  // Objects may grow by half: 200 at the start and 270 at the end give 270 / 300 = 0.9. This is
  // reported beside goal_ratio, which covers resident memory alone.
  state.counters["objects_goal_ratio"] = objectsStart > 0 ? objectsEnd / (objectsStart * 1.5) : 0;
  state.counters["goal_ratio"] = growth / kMemoryGrowthGoal;
}
BENCHMARK(BM_MemoryOverTenMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
