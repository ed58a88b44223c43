// Services benchmarks: document round trips to the continuation, statistic updates per second,
// and the top-100 leaderboard at 10k, 100k and 1M players. Each reports goal_ratio
// (measured / goal; for a rate goal / measured), so a value of 1 or less meets the goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/main_thread_queue.h"
#include "services/embedded_document_store.h"
#include "services/embedded_game_backend.h"
#include "services/sqlite_backend_engine.h"

namespace {
using namespace ringshot;
using Clock = std::chrono::steady_clock;

constexpr double kReadGoalMicros = 100;    // median read round trip
constexpr double kMergeGoalMicros = 100;   // median merge-write round trip (our own budget)
constexpr double kUpdatesPerSecondGoal = 20000;
constexpr double kTop100GoalMicros = 5000;  // at 1M players

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() / ("ringshot-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Waits on the continuation's thread handing over, without sleeping in a loop.
class Signal {
 public:
  void Notify() {
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_cv.notify_one();
  }
  void WaitAndReset() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_done; });
    m_done = false;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
};

double Median(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  auto mid = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), mid, samples.end());
  return *mid;
}

void ReportMedian(benchmark::State& state, std::vector<double>& micros, double goal) {
  double median = Median(micros);
  state.counters["median_us"] = median;
  state.counters["goal_ratio"] = median / goal;
}

void BM_DocumentReadRoundTrip(benchmark::State& state) {
  ScratchDir dir;
  engine::MainThreadQueue queue;
  services::EmbeddedDocumentStore store(dir.File("store.sqlite"), queue);
  auto doc = store.Collection("PlayerId").Document("Guest48213_0A1B2C3D4E5F6789");
  doc.SetMergeAll({{"TotalCoin", "120"}, {"Trophies", 40}, {"Time", "01:10"}});
  store.WaitIdle();

  Signal signal;
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    auto start = Clock::now();
    doc.Read().ContinueWith([&](const auto& r) {
      benchmark::DoNotOptimize(r.IsSucceeded());
      signal.Notify();
    });
    signal.WaitAndReset();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ReportMedian(state, micros, kReadGoalMicros);
}
BENCHMARK(BM_DocumentReadRoundTrip)->MinTime(1.0);

void BM_DocumentMergeRoundTrip(benchmark::State& state) {
  ScratchDir dir;
  engine::MainThreadQueue queue;
  services::EmbeddedDocumentStore store(dir.File("store.sqlite"), queue);
  auto doc = store.Collection("PlayerId").Document("Guest48213_0A1B2C3D4E5F6789");
  Signal signal;
  std::vector<double> micros;
  micros.reserve(1 << 16);
  std::int64_t coins = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    doc.SetMergeAll({{"TotalCoin", std::to_string(++coins)}, {"Trophies", coins}})
        .ContinueWith([&](const auto&) { signal.Notify(); });
    signal.WaitAndReset();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ReportMedian(state, micros, kMergeGoalMicros);
}
BENCHMARK(BM_DocumentMergeRoundTrip)->MinTime(1.0);

// Statistic updates through the game-facing client, answers drained from the main-thread
// queue; with one client (a game) and with four posting at once (players sharing a backend).
void BM_StatisticUpdates(benchmark::State& state) {
  ScratchDir dir;
  engine::MainThreadQueue queue;
  auto engine = std::make_shared<services::SqliteBackendEngine>(dir.File("backend.sqlite"));
  const int kClients = static_cast<int>(state.range(0));
  constexpr int kBatch = 256;
  std::vector<std::unique_ptr<services::EmbeddedGameBackend>> clients;
  for (int i = 0; i < kClients; ++i) {
    auto c = std::make_unique<services::EmbeddedGameBackend>(engine, queue);
    c->SetTitleId("BENCH");
    c->LoginWithDevice({"", "bench-device-" + std::to_string(i), true, {}}, nullptr, nullptr);
    c->WaitIdle();
    clients.push_back(std::move(c));
  }
  queue.RunPending();

  std::int64_t answered = 0, failed = 0;
  std::int32_t value = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k) {
      auto& c = clients[static_cast<std::size_t>(k % kClients)];
      c->UpdatePlayerStatistics({{"Trophies", ++value}}, [&](const auto&) { ++answered; },
                                [&](const auto&) { ++failed; });
    }
    for (auto& c : clients) c->WaitIdle();
    queue.RunPending();
  }
  if (failed) state.SkipWithError("statistic updates failed");
  state.SetItemsProcessed(answered);
  state.counters["updates_per_second"] =
      benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
  // goal / (answered / seconds), as the library divides by the run's time and then inverts.
  state.counters["goal_ratio"] =
      benchmark::Counter(static_cast<double>(answered) / kUpdatesPerSecondGoal,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StatisticUpdates)->Arg(1)->Arg(4)->UseRealTime()->MinTime(1.0);

// One populated backend per size, built once with a bulk import in one transaction.
services::SqliteBackendEngine& BoardOf(int players) {
  static ScratchDir dir;
  static std::map<int, std::unique_ptr<services::SqliteBackendEngine>> boards;
  auto& slot = boards[players];
  if (slot) return *slot;
  slot = std::make_unique<services::SqliteBackendEngine>(dir.File("board-" + std::to_string(players) + ".sqlite"));
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> score(0, 5000);
  std::vector<services::ImportedPlayer> batch;
  batch.reserve(static_cast<std::size_t>(players));
  char id[17];
  for (int i = 0; i < players; ++i) {
    std::snprintf(id, sizeof id, "%016X", i);
    batch.push_back({id, "Guest" + std::to_string(10000 + i % 89999), "https://img.example.com/a.png",
                     {{"Trophies", score(rng)}, {"FastShot", -score(rng)}}});
  }
  auto out = slot->ImportPlayers(batch);
  if (!out.Ok()) std::fprintf(stderr, "import failed: %s\n", out.error.Report().c_str());
  return *slot;
}

void BM_Top100Leaderboard(benchmark::State& state) {
  auto& board = BoardOf(static_cast<int>(state.range(0)));
  services::LeaderboardRequest request("Trophies", 0, 100);
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    auto out = board.Leaderboard(request);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!out.Ok() || out.result->leaderboard.size() != 100) {
      state.SkipWithError("leaderboard query failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  ReportMedian(state, micros, kTop100GoalMicros);
}
BENCHMARK(BM_Top100Leaderboard)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
