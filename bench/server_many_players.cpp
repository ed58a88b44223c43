// ringshot-server with 10,000 players at once: 10,000 keep-alive connections, each signed in as
// its own player, each reading the top-100 page once a second and posting a statistic update
// once every ten seconds, on a board of 1M players, for a minute after a warm-up. The load is
// open loop: every request has its time, whatever the answers before it did, and its latency
// counts from that time, so a server that falls behind shows it in the tail.
//
// Reported as goal_ratio rows: p99 / 50 ms, the server's peak resident memory (VmHWM) / 1 GB,
// and the errors (0 when there was none, above 1 when there was any: a refused connection, a
// 503, a wrong or late answer all count). The server runs with its own defaults for connections
// and intake, once on SQLite and once on PostgreSQL (a throwaway cluster with fsync on), pinned
// to the same cores as bench/server_vs_redis and with the client on others.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "backend/backend_wire.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "bench/server_load_client.h"
#include "server/pg/pg_backend_engine.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace ringshot;
using ringshot::testing::Program;
using ringshot::testing::Store;
using json = nlohmann::json;

constexpr int kBoardPlayers = 1000000;
constexpr std::size_t kPlayers = 10000;
// Each player: a page every second and an update every ten, so eleven requests in eleven
// intervals of 1/1.1 s, one of them the update.
constexpr double kPerPlayerPerSecond = 1.1;
constexpr std::uint64_t kRequestsPerUpdate = 11;
constexpr auto kWarmup = std::chrono::seconds(10);
constexpr auto kWindow = std::chrono::seconds(60);
constexpr double kP99GoalMs = 50;
constexpr double kRssGoalBytes = 1e9;
const int kClientThreads =
    static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u));

// The same pinning as bench/server_vs_redis: RINGSHOT_BENCH_SERVER_CPUS and
// RINGSHOT_BENCH_CLIENT_CPUS, "0-3" and "4-7" on a machine of 8 CPUs or more.
std::string CpusFromEnvironment(const char* name, const char* fallback) {
  if (const char* set = std::getenv(name)) return set;
  return std::thread::hardware_concurrency() >= 8 ? fallback : "";
}
std::vector<std::string> Pinned(std::vector<std::string> argv) {
  static const std::string cpus = CpusFromEnvironment("RINGSHOT_BENCH_SERVER_CPUS", "0-3");
  if (cpus.empty()) return argv;
  argv.insert(argv.begin(), {"taskset", "-c", cpus});
  return argv;
}
void PinThisProcess() {
  static const std::string cpus = CpusFromEnvironment("RINGSHOT_BENCH_CLIENT_CPUS", "4-7");
  if (cpus.empty()) return;
  Program pin({"taskset", "-a", "-p", "-c", cpus, std::to_string(::getpid())});
  pin.Output(std::chrono::seconds(10));
  pin.Wait(std::chrono::seconds(5));
}

// The soft open-file limit raised to the hard one, for this process and the server it starts;
// the limit afterwards.
rlim_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

std::string PlayerId(int i) {
  char id[17];
  std::snprintf(id, sizeof id, "%016X", i);
  return id;
}

// A field of /proc/PID/status in bytes (VmHWM, VmRSS), 0 when it cannot be read.
double ProcStatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream in(line.substr(field.size() + 1));
      double kb = 0;
      in >> kb;
      return kb * 1024;
    }
  }
  return 0;
}

class ManyPlayers {
 public:
  explicit ManyPlayers(Store store) : m_store(store) {
    m_error = BuildWorld();
    if (m_error.empty()) m_error = StartServer();
    if (m_error.empty()) m_error = SignIn();
    if (m_error.empty()) m_error = AwaitNoConnections();
  }
  ~ManyPlayers() {
    if (m_server) {
      m_server->Kill(SIGTERM);
      m_server->Wait(std::chrono::seconds(30));
    }
  }
  const std::string& Error() const { return m_error; }
  unsigned short Port() const { return m_port; }
  pid_t ServerPid() const { return m_server ? m_server->Pid() : 0; }
  const std::string& Ticket(std::size_t player) const { return m_tickets[player]; }
  std::string Tail() {
    std::string out = m_server->Ended() ? "ringshot-server has ended:\n" : "";
    for (const auto& line : m_server->Tail()) {
      if (line.rfind("POST /v1/", 0) != 0) out += "  | " + line + "\n";
    }
    return out;
  }

 private:
  std::string BuildWorld() {
    std::unique_ptr<services::BackendEngine> engine;
    if (m_store == Store::Sqlite) {
      engine = std::make_unique<services::SqliteBackendEngine>(m_backendFile);
    } else {
      m_cluster = std::make_unique<ringshot::testing::PgCluster>(true);
      if (!m_cluster->Ok()) return "no PostgreSQL: " + m_cluster->Error();
      m_url = m_cluster->CreateDatabase("bench");
      if (m_url.empty()) return m_cluster->Error();
      engine = std::make_unique<server::pg::PgBackendEngine>(m_url);
    }
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> score(0, 5000);
    std::vector<services::ImportedPlayer> players;
    players.reserve(kBoardPlayers);
    for (int i = 0; i < kBoardPlayers; ++i) {
      players.push_back({PlayerId(i),
                         "Guest" + std::to_string(10000 + i % 89999),
                         "https://img.example.com/a.png",
                         {{"Trophies", score(rng)}}});
    }
    auto out = engine->ImportPlayers(players);
    return out.Ok() ? "" : "import failed: " + out.error.Report();
  }

  std::string StartServer() {
#ifndef RINGSHOT_SERVER_BINARY
    return "built without ringshot-server";
#else
    const char* other = std::getenv("RINGSHOT_BENCH_SERVER_BINARY");
    std::vector<std::string> argv{other && *other ? other : RINGSHOT_SERVER_BINARY,
                                  "--listen",
                                  "127.0.0.1:0",
                                  "--data-dir",
                                  m_dir.Path().string(),
                                  "--store",
                                  m_store == Store::Sqlite ? "sqlite:" + m_backendFile : m_url,
                                  "--no-verify-runs"};
    if (const char* more = std::getenv("RINGSHOT_BENCH_SERVER_ARGS")) {
      std::istringstream words(more);
      for (std::string word; words >> word;) argv.push_back(word);
    }
    const std::string binary = argv[0];
    m_server = std::make_unique<Program>(Pinned(std::move(argv)), 200);
    if (!m_server->Started()) return "cannot start " + binary;
    static const std::regex listening("127\\.0\\.0\\.1:([0-9]+)");
    auto line =
        m_server->AwaitLine([](const std::string& l) { return std::regex_search(l, listening); },
                            std::chrono::seconds(120));
    if (!line) return "ringshot-server printed no port:\n" + Tail();
    std::smatch m;
    std::regex_search(*line, m, listening);
    m_port = static_cast<unsigned short>(std::stoi(m[1]));
    return "";
#endif
  }

  // The 10,000 players sign in over 50 connections of their own, which are closed after.
  std::string SignIn() {
    constexpr std::size_t kSignInConnections = 50;
    constexpr std::uint64_t kEach = kPlayers / kSignInConnections;
    m_tickets.assign(kPlayers, "");
    bench::LoadClient client("127.0.0.1", m_port, kSignInConnections, kClientThreads);
    bench::LoadOperation login{[](std::size_t c, std::uint64_t n) {
                                 services::DeviceLoginRequest r;
                                 r.titleId = "BENCH";
                                 r.deviceId = "bench-many-" + std::to_string(c * kEach + n);
                                 r.createAccount = true;
                                 return bench::LoadRequest{"/v1/backend/LoginWithDevice",
                                                           backend::wire::Encode(r).dump(), "",
                                                           std::to_string(c * kEach + n)};
                               },
                               [this](std::size_t, const bench::LoadRequest& asked, unsigned status,
                                      const std::string& body) {
                                 if (status != 200) return false;
                                 auto j = json::parse(body, nullptr, false);
                                 if (!j.is_object() || !j.contains("sessionTicket") ||
                                     !j["sessionTicket"].is_string())
                                   return false;
                                 m_tickets[std::stoul(asked.expect)] =
                                     j["sessionTicket"].get<std::string>();
                                 return true;
                               }};
    auto figures = client.RunEach(login, kEach);
    if (figures.failed) return "sign-in failed: " + figures.firstFailure;
    return "";
  }

  // The server lets in its cap of connections: the sign-in connections must have left first.
  std::string AwaitNoConnections() {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    static const std::regex open("\nringshot_connections_open ([0-9]+)");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string last;
    while (std::chrono::steady_clock::now() < until) {
      try {
        asio::io_context io;
        boost::beast::tcp_stream stream(io);
        stream.expires_after(std::chrono::seconds(10));
        stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), m_port));
        http::request<http::empty_body> request(http::verb::get, "/metrics", 11);
        request.set(http::field::host, "127.0.0.1");
        http::write(stream, request);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        http::read(stream, buffer, answer);
        last = answer.body();
        std::smatch m;
        // This connection is the one left.
        if (answer.result_int() == 200 && std::regex_search(last, m, open) &&
            std::stoll(m[1]) <= 1) {
          return "";
        }
      } catch (const std::exception& e) {
        last = e.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the sign-in connections were still open after 30 s: " + last.substr(0, 300);
  }

  Store m_store;
  std::unique_ptr<ringshot::testing::PgCluster> m_cluster;  // stopped after the server
  std::string m_url;
  ringshot::testing::TempDir m_dir{"bench-many"};
  std::string m_backendFile = m_dir.File("world.sqlite");
  std::unique_ptr<Program> m_server;
  unsigned short m_port = 0;
  std::vector<std::string> m_tickets;
  std::string m_error;
};

void BM_TenThousandPlayers(benchmark::State& state) {
  const Store store = state.range(0) == 0 ? Store::Sqlite : Store::Postgres;
  const char* label = store == Store::Sqlite ? "sqlite" : "postgresql";
  state.SetLabel(label);
  const rlim_t files = RaiseOpenFileLimit();
  // The client's connections, the server's, and room for both programs' own files.
  if (files < kPlayers + 512) {
    return state.SkipWithError(("the open-file limit (" + std::to_string(files) +
                                ") is too low for " + std::to_string(kPlayers) + " connections")
                                   .c_str());
  }
  PinThisProcess();
  ManyPlayers world(store);
  if (!world.Error().empty()) return state.SkipWithError(world.Error().c_str());

  services::LeaderboardRequest page("Trophies", 0, 100);
  const std::string pageBody = backend::wire::Encode(page).dump();
  // Each connection posts at its own step of the eleven, so the updates come evenly, not in a
  // wave every ten seconds.
  bench::LoadOperation play{
      [&world, &pageBody](std::size_t c, std::uint64_t n) {
        if ((n + c) % kRequestsPerUpdate == kRequestsPerUpdate - 1) {
          services::UpdateStatisticsRequest r;
          r.statistics = {{"Trophies", static_cast<std::int32_t>(1 + (n * 7919 + c) % 5000)}};
          return bench::LoadRequest{"/v1/backend/UpdatePlayerStatistics",
                                    backend::wire::Encode(r).dump(), world.Ticket(c), "update", 1};
        }
        return bench::LoadRequest{"/v1/backend/GetLeaderboard", pageBody, world.Ticket(c), ""};
      },
      [](std::size_t, const bench::LoadRequest& asked, unsigned status, const std::string& body) {
        if (status != 200 || body.rfind("{\"result\":", 0) != 0) return false;
        // A page is whole when its last row is there.
        return !asked.expect.empty() || body.find("\"position\":99,") != std::string::npos;
      }};

  bench::LoadClient players("127.0.0.1", world.Port(), kPlayers, kClientThreads);
  bench::LoadFigures figures;
  for (auto _ : state) {
    figures =
        players.Run(play, kWarmup, kWindow, kPerPlayerPerSecond * static_cast<double>(kPlayers));
  }
  const double hwm = ProcStatusBytes(world.ServerPid(), "VmHWM");
  const double rss = ProcStatusBytes(world.ServerPid(), "VmRSS");
  std::printf(
      "10,000 players on %-10s %8.0f requests/s  p50 %.2f ms  p99 %.2f ms (pages %.2f ms, updates "
      "%.2f ms)  errors %lld  server VmHWM %.0f MB (VmRSS %.0f MB)\n",
      label, figures.perSecond, figures.p50Ms, figures.p99Ms, figures.groupP99Ms[0],
      figures.groupP99Ms[1], static_cast<long long>(figures.failed), hwm / 1e6, rss / 1e6);
  if (figures.failed) {
    std::printf("  ERRORS: %lld, the first: %s\n%s", static_cast<long long>(figures.failed),
                figures.firstFailure.c_str(), world.Tail().c_str());
  }
  std::fflush(stdout);
  state.counters["requests_per_s"] = figures.perSecond;
  state.counters["p50_ms"] = figures.p50Ms;
  state.counters["p99_ms"] = figures.p99Ms;
  state.counters["pages_p99_ms"] = figures.groupP99Ms[0];
  state.counters["updates_p99_ms"] = figures.groupP99Ms[1];
  state.counters["errors"] = static_cast<double>(figures.failed);
  state.counters["server_vmhwm_mb"] = hwm / 1e6;
  state.counters["p99_goal_ratio"] = figures.p99Ms / kP99GoalMs;
  state.counters["rss_goal_ratio"] = hwm > 0 ? hwm / kRssGoalBytes : 1e9;
  // 0 with no error; any error puts it over 1.
  state.counters["errors_goal_ratio"] =
      figures.failed ? 1.0 + static_cast<double>(figures.failed) : 0.0;
}

BENCHMARK(BM_TenThousandPlayers)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
