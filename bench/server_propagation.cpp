// How soon a statistic acknowledged by one PostgreSQL-backed instance is ranked by another: two
// backend engines on one throwaway cluster (fsync on), one player posting a new value each round,
// the other engine polled until it ranks that value. The goal is 100 ms at the 99th percentile:
// goal_ratio = p99 ÷ 100 ms (1 or less meets it). The tests only check that the change arrives.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "server/pg/pg_backend_engine.h"
#include "tests/support/pg_cluster.h"

namespace {

using ringshot::server::pg::PgBackendEngine;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 200;
constexpr double kGoalMillis = 100;

void BM_CrossInstanceRank(benchmark::State& state) {
  ringshot::testing::PgCluster cluster(true);
  if (!cluster.Ok()) {
    state.SkipWithError(("no PostgreSQL: " + cluster.Error()).c_str());
    return;
  }
  const std::string url = cluster.CreateDatabase("propagation");
  if (url.empty()) {
    state.SkipWithError(cluster.Error().c_str());
    return;
  }
  PgBackendEngine one(url), two(url);
  if (!one.Ok() || !two.Ok()) {
    state.SkipWithError("an engine did not open");
    return;
  }
  auto me = one.LoginWithDevice({"TITLE", "propagation", true, {}}).result;
  if (!me) {
    state.SkipWithError("no sign-in");
    return;
  }
  std::vector<double> millis;
  millis.reserve(kRounds);
  for (auto _ : state) {
    for (int round = 1; round <= kRounds; ++round) {
      if (!one.UpdatePlayerStatistics(me->sessionTicket, {{"Trophies", round}}).Ok()) {
        state.SkipWithError("an update failed");
        return;
      }
      const auto acknowledged = Clock::now();
      const auto giveUp = acknowledged + std::chrono::seconds(10);
      for (;;) {
        auto rank = two.PlayerRank("Trophies", me->result.playerId);
        if (rank.Ok() && rank.result->statValue == round) break;
        if (Clock::now() > giveUp) {
          state.SkipWithError("the other instance never ranked the update");
          return;
        }
        std::this_thread::yield();
      }
      millis.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - acknowledged).count());
    }
  }
  std::sort(millis.begin(), millis.end());
  const double p50 = millis[millis.size() / 2];
  const double p99 = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = millis.back();
  state.counters["goal_ratio"] = p99 / kGoalMillis;
  std::printf("cross-instance rank: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu updates\n", p50,
              p99, millis.back(), millis.size());
}
BENCHMARK(BM_CrossInstanceRank)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
