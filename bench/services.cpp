// Document store benchmarks: round trips to the continuation. Each reports goal_ratio
// (measured / goal), so a value of 1 or less meets the goal. The game backend's benchmarks are
// in game_backend.cpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/main_thread_queue.h"
#include "services/embedded_document_store.h"

namespace {
using namespace ringshot;
using Clock = std::chrono::steady_clock;

constexpr double kReadGoalMicros = 100;    // median read round trip
constexpr double kMergeGoalMicros = 100;   // median merge-write round trip (our own budget)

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

}  // namespace

BENCHMARK_MAIN();
