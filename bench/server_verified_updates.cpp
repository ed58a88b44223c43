// What checking runs costs a served world: one client posting Trophies with its run to a real
// ringshot-server (--verify-runs), each on a seed the server issued and with a run that reproduces
// on it, beside the same client posting Trophies to a server that takes them as posted
// (--no-verify-runs: a plain update). Reported:
// verified_per_s and plain_per_s (one connection, one post at a time), and the server's CPU per
// checked run from its /metrics. No goal: the figures are for reading.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "gameplay/setup_config.h"
#include "sim/run_file.h"
#include "sim/run_sim.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

namespace {

using namespace ringshot;
using Clock = std::chrono::steady_clock;
constexpr int kPosts = 40;

// Taps every 12 frames for about 20 s, then fire held until the field ends the run.
sim::RunFile Inputs(const SetupConfig& config) {
  sim::RunFile r;
  r.dataDigest = 0;
  r.outcome.over = true;
  r.outcome.frames = 30 * 120;
  for (std::uint64_t f = 0; f < 600; f += 12) {
    sim::RunInput tap{f, {}, 0};
    tap.input.position = {270, 560};
    tap.input.held = tap.input.down = tap.input.up = true;
    sim::RunInput rest = tap;
    rest.frame = f + 1;
    rest.input.held = rest.input.down = rest.input.up = false;
    r.inputs.push_back(tap);
    r.inputs.push_back(rest);
  }
  sim::RunInput hold{601, {}, 0};
  hold.input.position = {270, 560};
  hold.input.held = hold.input.down = true;
  r.inputs.push_back(hold);
  sim::RunSim probe(config);
  r.dataDigest = probe.DataDigest();
  return r;
}

// The run `like` played on `seed`, as the field ends it.
std::optional<sim::RunFile> Played(const SetupConfig& config, const sim::RunFile& like,
                                   std::uint64_t seed, sim::RunStatistic* stat) {
  sim::RunFile r = like;
  r.seed = seed;
  {
    sim::RunSim field(config);
    auto v = field.Play(r);
    if (!v.ended) return std::nullopt;
    r.outcome = v.replayed;
  }
  std::erase_if(r.inputs, [&](const sim::RunInput& in) { return in.frame >= r.outcome.frames; });
  *stat = sim::RunStatistic{"Trophies", r.outcome.score};
  return r;
}

void BM_VerifiedUpdates(benchmark::State& state) {
  const SetupConfig config = SetupConfig::Load(SetupConfig::DefaultPath());
  testing::ServerProcess server(
      testing::ServerProcess::OwnFolder({"--verify-runs", "--run-cpu-per-minute", "100000000"}));
  if (!server.Ok()) {
    state.SkipWithError("the server did not start");
    return;
  }
  testing::ServerProcess plainServer(testing::ServerProcess::OwnFolder({}));
  if (!plainServer.Ok()) {
    state.SkipWithError("the plain server did not start");
    return;
  }
  testing::HttpClient c("127.0.0.1", server.Port());
  testing::HttpClient p("127.0.0.1", plainServer.Port());
  const std::string plainTicket =
      p.Post("/v1/backend/LoginWithDevice",
             {{"titleId", "ringshot"}, {"deviceId", "bench"}, {"createAccount", true}})
          .Json()
          .value("sessionTicket", "");
  auto login = c.Post("/v1/backend/LoginWithDevice",
                      {{"titleId", "ringshot"}, {"deviceId", "bench"}, {"createAccount", true}})
                   .Json();
  const std::string ticket = login.value("sessionTicket", "");
  const sim::RunFile like = Inputs(config);
  double verified = 0, plain = 0, runSeconds = 0;
  int posted = 0;
  for (auto _ : state) {
    // Each run is made on a seed the server issued, untimed; only its post is timed.
    for (int i = 0; i < kPosts; ++i) {
      auto seed = c.Post("/v1/runs/seed", nlohmann::json::object(), ticket)
                      .Json()
                      .value("seed", std::uint64_t{0});
      sim::RunStatistic stat;
      auto run = Played(config, like, seed, &stat);
      if (!run) {
        state.SkipWithError("a run did not end");
        return;
      }
      runSeconds += static_cast<double>(run->outcome.frames) / 30;
      std::string body =
          nlohmann::json{{"statistics", {{{"statisticName", stat.name}, {"value", stat.value}}}},
                         {"run", run->Serialize()}}
              .dump();
      auto t0 = Clock::now();
      auto a = c.Send("POST", "/v1/backend/UpdatePlayerStatistics", body, ticket);
      verified += std::chrono::duration<double>(Clock::now() - t0).count();
      if (a.status != 200) {
        state.SkipWithError(("a verified post was refused: " + a.body).c_str());
        return;
      }
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kPosts; ++i) {
      auto a =
          p.Post("/v1/backend/UpdatePlayerStatistics",
                 {{"statistics", {{{"statisticName", "Trophies"}, {"value", i}}}}}, plainTicket);
      if (a.status != 200) {
        state.SkipWithError(("a plain post was refused: " + a.body).c_str());
        return;
      }
    }
    plain += std::chrono::duration<double>(Clock::now() - t1).count();
    posted += kPosts;
  }
  if (posted == 0) return;
  state.counters["verified_per_s"] = posted / verified;
  state.counters["plain_per_s"] = posted / plain;
  state.counters["run_s_avg"] = runSeconds / posted;
  std::string metrics = c.Get("/metrics").body;
  auto at = metrics.find("\nringshot_run_check_cpu_seconds_total ");
  if (at != std::string::npos)
    state.counters["server_cpu_ms_per_run"] =
        1000 * std::stod(metrics.substr(at + 39)) / std::max(1, posted);
}
BENCHMARK(BM_VerifiedUpdates)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
