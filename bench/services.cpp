// Document store benchmarks: round trips to the continuation, each against raw SQLite doing the
// same work in the same run. Each reports goal_ratio (measured / allowed), so a value of 1 or
// less meets the goal. The game backend's benchmarks are in game_backend.cpp.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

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
#include "tests/support/temp_dir.h"

namespace {
using namespace ringshot;
using Clock = std::chrono::steady_clock;

// Document round trips against raw SQLite doing the same work: a read at most 4x, a merge-write
// at most 2x.
constexpr double kReadGoalFactor = 4;
constexpr double kMergeGoalFactor = 2;

// Benchmarks keep their files in the same self-removing temporary directory as the tests.
using ScratchDir = ringshot::testing::TempDir;

// The caller sees the continuation's hand-over by polling, as the game's frame loop polls its
// results; a benchmark thread blocked on a condition variable would add the cost of waking it,
// which the game never pays.
class Signal {
 public:
  void Notify() { m_done.store(true, std::memory_order_release); }
  void WaitAndReset() {
    while (!m_done.load(std::memory_order_acquire)) {
    }
    m_done.store(false, std::memory_order_relaxed);
  }

 private:
  std::atomic<bool> m_done{false};
};

double Median(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  auto mid = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), mid, samples.end());
  return *mid;
}

// The raw SQLite side of the document benchmarks: the same table as the embedded store, WAL,
// synchronous=NORMAL (as the store: a commit survives the process being killed, not a power
// cut), statements prepared once, all on the calling thread.
class RawDocuments {
 public:
  explicit RawDocuments(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &m_db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(m_db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, id TEXT NOT NULL,"
                 " fields TEXT NOT NULL, PRIMARY KEY (collection, id)) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(m_db, "SELECT fields FROM documents WHERE collection = ?1 AND id = ?2", -1,
                       &m_select, nullptr);
    sqlite3_prepare_v2(m_db,
                       "INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields",
                       -1, &m_upsert, nullptr);
  }
  ~RawDocuments() {
    sqlite3_finalize(m_select);
    sqlite3_finalize(m_upsert);
    sqlite3_close(m_db);
  }
  bool Ok() const { return m_select && m_upsert; }

  std::string Read(const std::string& collection, const std::string& id) {
    Bind(m_select, collection, id);
    std::string fields;
    if (sqlite3_step(m_select) == SQLITE_ROW) {
      fields.assign(reinterpret_cast<const char*>(sqlite3_column_text(m_select, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(m_select, 0)));
    }
    sqlite3_reset(m_select);
    return fields;
  }
  bool Upsert(const std::string& collection, const std::string& id, const std::string& fields) {
    Bind(m_upsert, collection, id);
    sqlite3_bind_text(m_upsert, 3, fields.data(), static_cast<int>(fields.size()),
                      SQLITE_TRANSIENT);
    bool ok = sqlite3_step(m_upsert) == SQLITE_DONE;
    sqlite3_reset(m_upsert);
    return ok;
  }

 private:
  static void Bind(sqlite3_stmt* stmt, const std::string& collection, const std::string& id) {
    sqlite3_bind_text(stmt, 1, collection.data(), static_cast<int>(collection.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  }
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_select = nullptr;
  sqlite3_stmt* m_upsert = nullptr;
};

// Times `fn` over `rounds` calls; the median in microseconds.
template <class Fn>
double MedianMicros(int rounds, Fn&& fn) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    fn(i);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return Median(micros);
}

// goal_ratio = (ours / raw) / allowed factor; raw_ratio is ours / raw itself.
void ReportAgainstRaw(benchmark::State& state, std::vector<double>& micros, double rawMicros,
                      double factor) {
  double median = Median(micros);
  state.counters["median_us"] = median;
  state.counters["raw_sqlite_us"] = rawMicros;
  state.counters["raw_ratio"] = median / rawMicros;
  state.counters["goal_ratio"] = median / rawMicros / factor;
}

const std::string kPlayerCollection = "PlayerId";
const std::string kPlayerId = "Guest48213_0A1B2C3D4E5F6789";
const std::string kPlayerJson = R"({"Time":"01:10","TotalCoin":"120","Trophies":40})";

// A read through the pending result, from the call to its plain continuation having run and the
// caller seeing it, against raw SQLite's point read of the same row on the caller's thread.
void BM_DocumentReadRoundTrip(benchmark::State& state) {
  ScratchDir dir;
  RawDocuments raw(dir.File("raw.sqlite"));
  if (!raw.Ok() || !raw.Upsert(kPlayerCollection, kPlayerId, kPlayerJson)) {
    state.SkipWithError("raw SQLite set-up failed");
    return;
  }
  engine::MainThreadQueue queue;
  services::EmbeddedDocumentStore store(dir.File("store.sqlite"), queue);
  auto doc = store.Collection(kPlayerCollection).Document(kPlayerId);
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
  double rawMicros = MedianMicros(20000, [&](int) {
    auto text = raw.Read(kPlayerCollection, kPlayerId);
    benchmark::DoNotOptimize(text);
  });
  ReportAgainstRaw(state, micros, rawMicros, kReadGoalFactor);
}
BENCHMARK(BM_DocumentReadRoundTrip)->MinTime(0.5);

// A merge-write through the pending result against raw SQLite's upsert of the document's text.
void BM_DocumentMergeRoundTrip(benchmark::State& state) {
  ScratchDir dir;
  RawDocuments raw(dir.File("raw.sqlite"));
  if (!raw.Ok()) {
    state.SkipWithError("raw SQLite set-up failed");
    return;
  }
  engine::MainThreadQueue queue;
  services::EmbeddedDocumentStore store(dir.File("store.sqlite"), queue);
  auto doc = store.Collection(kPlayerCollection).Document(kPlayerId);
  Signal signal;
  std::vector<double> micros;
  micros.reserve(1 << 16);
  std::int64_t coins = 0;
  bool failed = false;
  for (auto _ : state) {
    auto start = Clock::now();
    doc.SetMergeAll({{"TotalCoin", std::to_string(++coins)}, {"Trophies", coins}})
        .ContinueWith([&](const auto& r) {
          failed |= !r.IsSucceeded();
          signal.Notify();
        });
    signal.WaitAndReset();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  if (failed) state.SkipWithError("a merge failed");
  double rawMicros = MedianMicros(20000, [&](int i) {
    raw.Upsert(kPlayerCollection, kPlayerId,
               R"({"Time":"01:10","TotalCoin":")" + std::to_string(i) + R"(","Trophies":)" +
                   std::to_string(i) + "}");
  });
  ReportAgainstRaw(state, micros, rawMicros, kMergeGoalFactor);
}
BENCHMARK(BM_DocumentMergeRoundTrip)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
