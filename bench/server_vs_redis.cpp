// ringshot-server against Redis, side by side in one run at the same client concurrency (50
// keep-alive connections, the same number of client threads, three rounds each in turn): a
// top-100 page, a statistic update and a player's rank on a board of 1M players, against
// redis-benchmark's ZREVRANGE 0 99,
// ZADD and ZREVRANK on a sorted set of 1M members. Both run on loopback, each program started
// here on its own port and stopped after; Redis keeps nothing on disk.
//
// Our side: the world is imported through the backend engine in one transaction, the real
// server binary is started on it (port 0), and 50 connections, each signed in as its own
// player, send requests in a closed loop for a fixed window after a warm-up. Every answer must
// be 200 and well formed; failures are counted and reported. Updates are durable: each is
// answered only once its group commit is stored.
//
// The server runs twice, on SQLite (world.sqlite) and on PostgreSQL (a throwaway cluster with
// fsync on, so acknowledged updates are on disk), each against the same Redis in the same run.
//
// goal_ratio = Redis's requests/s / ours (1 or less meets the goal: at least Redis's rate);
// server_over_redis is the same comparison the other way up. On PostgreSQL the update goal is half
// Redis's rate: goal_ratio there is Redis's rate / (2 x ours); for ranks it is 1.5 x Redis's rate.
// Pages and updates at once give a pages_goal_ratio and an updates_goal_ratio.
//
// The BM_Wrk rows measure our side again with wrk (bench/wrk/ringshot.lua), a client we did not
// write, against the same redis-benchmark runs; the paced tail at half the peak stays with our
// own client, as wrk sends as fast as it is answered.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "backend/backend_wire.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "bench/server_json_check.h"
#include "bench/server_load_client.h"
#include "server/pg/pg_backend_engine.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace ringshot;
using ringshot::testing::Program;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int kPlayers = 1000000;
constexpr std::size_t kConnections = 50;
// The same client threads on both sides: enough that the client is not what is measured, few
// enough to leave the servers most of a small machine.
const int kClientThreads =
    static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u));
constexpr auto kWarmup = std::chrono::milliseconds(500);
constexpr auto kWindow = std::chrono::milliseconds(2000);
// Each comparison runs this many rounds, Redis and ours in turn, and takes the mean of each side:
// the machine's other load moves both sides alike rather than whichever ran in a busy moment.
constexpr int kRounds = 3;
constexpr const char* kTitle = "BENCH";

// Servers (ours and Redis) on one set of cores, the clients on another, so the client never
// takes the server's cores: RINGSHOT_BENCH_SERVER_CPUS and RINGSHOT_BENCH_CLIENT_CPUS (taskset
// lists, "0-3" and "4-7" unless set, on a machine of 8 CPUs or more; "" pins nothing).
std::string CpusFromEnvironment(const char* name, const char* fallback) {
  if (const char* set = std::getenv(name)) return set;
  return std::thread::hardware_concurrency() >= 8 ? fallback : "";
}
const std::string& ServerCpus() {
  static const std::string cpus = CpusFromEnvironment("RINGSHOT_BENCH_SERVER_CPUS", "0-3");
  return cpus;
}
const std::string& ClientCpus() {
  static const std::string cpus = CpusFromEnvironment("RINGSHOT_BENCH_CLIENT_CPUS", "4-7");
  return cpus;
}
std::vector<std::string> Pinned(const std::string& cpus, std::vector<std::string> argv) {
  if (cpus.empty()) return argv;
  argv.insert(argv.begin(), {"taskset", "-c", cpus});
  return argv;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The board both sides hold: player i has Trophies score[i].
const std::vector<int>& Scores() {
  static const std::vector<int> scores = [] {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> score(0, 5000);
    std::vector<int> s(kPlayers);
    for (auto& v : s) v = score(rng);
    return s;
  }();
  return scores;
}

std::string PlayerId(int i) {
  char id[17];
  std::snprintf(id, sizeof id, "%016X", i);
  return id;
}

// ---- Redis -------------------------------------------------------------------------------

// Blocking loopback socket speaking just enough RESP to load the set and read the replies.
class RespSocket {
 public:
  explicit RespSocket(unsigned short port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~RespSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Ok() const { return m_fd >= 0; }

  static void Append(std::string& out, const std::vector<std::string>& args) {
    out += "*" + std::to_string(args.size()) + "\r\n";
    for (const auto& a : args) out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
  }
  bool Send(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The next reply line (simple replies only: +OK, :n, -ERR).
  std::optional<std::string> Line() {
    for (;;) {
      auto end = m_in.find("\r\n");
      if (end != std::string::npos) {
        std::string line = m_in.substr(0, end);
        m_in.erase(0, end + 2);
        return line;
      }
      char chunk[65536];
      ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      m_in.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int m_fd = -1;
  std::string m_in;
};

std::string Member(int i) {
  char m[24];
  std::snprintf(m, sizeof m, "p:%012d", i);  // redis-benchmark's __rand_int__ is 12 digits
  return m;
}

class RedisAnchor {
 public:
  RedisAnchor() {
    for (int attempt = 0; attempt < 5 && !m_server; ++attempt) {
      m_port = ringshot::testing::FreeLoopbackPort();
      auto server = std::make_unique<Program>(
          Pinned(ServerCpus(),
                 {"redis-server", "--port", std::to_string(m_port), "--bind", "127.0.0.1", "--save",
                  "", "--appendonly", "yes", "--appendfsync", "everysec", "--dir",
                  m_dir.Path().string(), "--protected-mode", "yes"}));
      if (!server->Started()) continue;
      auto ready = server->AwaitLine(
          [](const std::string& line) {
            return line.find("Ready to accept connections") != std::string::npos ||
                   line.find("Could not create server TCP") != std::string::npos;
          },
          std::chrono::seconds(10));
      if (ready && ready->find("Ready") != std::string::npos) m_server = std::move(server);
    }
    if (!m_server) {
      m_error = "redis-server did not start";
      return;
    }
    const auto start = Clock::now();
    m_error = Load();
    m_loadSeconds = Since(start);
  }
  ~RedisAnchor() {
    if (m_server) {
      m_server->Kill(SIGTERM);
      m_server->Wait(std::chrono::seconds(5));
    }
  }

  const std::string& Error() const { return m_error; }
  double LoadSeconds() const { return m_loadSeconds; }

  // redis-benchmark's requests/s for `command` at our concurrency, sized to run about as long
  // as our window after a short run that warms up and measures the rate; 0 with `why` set when
  // it fails.
  double RequestsPerSecond(const std::vector<std::string>& command, std::string* why) {
    double rate = Once(command, 20000, why);
    if (rate <= 0) return 0;
    const auto n = static_cast<long>(rate * std::chrono::duration<double>(kWindow).count());
    return Once(command, std::max(20000L, n), why);
  }

  // Two commands at once, each from its own redis-benchmark of kConnections clients; each sized
  // from a short run of both together so the two end at about the same time.
  std::pair<double, double> TogetherPerSecond(const std::vector<std::string>& a,
                                              const std::vector<std::string>& b, std::string* why) {
    auto both = [&](long na, long nb) {
      std::string whyA, whyB;
      double ra = 0, rb = 0;
      std::thread other([&] { rb = Once(b, nb, &whyB); });
      ra = Once(a, na, &whyA);
      other.join();
      if (ra <= 0) *why = whyA;
      if (rb <= 0) *why = whyB;
      return std::pair{ra, rb};
    };
    auto [ra, rb] = both(20000, 20000);
    if (ra <= 0 || rb <= 0) return {0, 0};
    const double seconds = std::chrono::duration<double>(kWindow).count();
    return both(std::max(20000L, static_cast<long>(ra * seconds)),
                std::max(20000L, static_cast<long>(rb * seconds)));
  }

 private:
  // ZADD in commands of 1000 members, all sent before the replies are read (they are small).
  std::string Load() {
    RespSocket socket(m_port);
    if (!socket.Ok()) return "cannot connect to redis-server";
    const auto& scores = Scores();
    constexpr int kPerCommand = 1000;
    std::string bytes;
    int commands = 0;
    for (int first = 0; first < kPlayers; first += kPerCommand, ++commands) {
      std::vector<std::string> args{"ZADD", "lb"};
      for (int i = first; i < std::min(kPlayers, first + kPerCommand); ++i) {
        args.push_back(std::to_string(scores[static_cast<std::size_t>(i)]));
        args.push_back(Member(i));
      }
      RespSocket::Append(bytes, args);
    }
    RespSocket::Append(bytes, {"ZCARD", "lb"});
    if (!socket.Send(bytes)) return "sending the set to redis failed";
    for (int i = 0; i < commands; ++i) {
      auto reply = socket.Line();
      if (!reply || reply->empty() || (*reply)[0] != ':')
        return "ZADD failed: " + reply.value_or("");
    }
    auto count = socket.Line();
    if (count != ":" + std::to_string(kPlayers)) return "ZCARD is " + count.value_or("");
    return "";
  }

  double Once(const std::vector<std::string>& command, long requests, std::string* why) {
    std::vector<std::string> argv{"redis-benchmark",
                                  "-h",
                                  "127.0.0.1",
                                  "-p",
                                  std::to_string(m_port),
                                  "-c",
                                  std::to_string(kConnections),
                                  "-n",
                                  std::to_string(requests),
                                  "--threads",
                                  std::to_string(kClientThreads),
                                  "-r",
                                  std::to_string(kPlayers),
                                  "--csv"};
    argv.insert(argv.end(), command.begin(), command.end());
    Program run(argv);
    auto lines = run.Output(std::chrono::seconds(120));
    auto status = run.Wait(std::chrono::seconds(5));
    // The last line: "command","rps","avg_latency_ms",...
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      std::smatch m;
      static const std::regex row("^\"[^\"]*\",\"([0-9.]+)\"");
      if (std::regex_search(*it, m, row)) return std::stod(m[1]);
    }
    *why = "redis-benchmark failed (status " + std::to_string(status.value_or(-1)) +
           "): " + (lines.empty() ? "" : lines.back());
    return 0;
  }

  ringshot::testing::TempDir m_dir{"bench-redis"};
  unsigned short m_port = 0;
  std::unique_ptr<Program> m_server;
  std::string m_error;
  double m_loadSeconds = 0;
};

RedisAnchor& Redis() {
  static RedisAnchor redis;
  return redis;
}

// ---- ringshot-server ---------------------------------------------------------------------

using ringshot::testing::Store;

class ServerUnderLoad {
 public:
  explicit ServerUnderLoad(Store store) : m_store(store) {
    const auto start = Clock::now();
    m_error = BuildWorld();
    m_buildSeconds = Since(start);
    if (!m_error.empty()) return;
    const auto up = Clock::now();
    m_error = StartServer();
    m_startSeconds = Since(up);
    if (!m_error.empty()) return;
    m_client =
        std::make_unique<bench::LoadClient>("127.0.0.1", m_port, kConnections, kClientThreads);
    m_writers =
        std::make_unique<bench::LoadClient>("127.0.0.1", m_port, kConnections, kClientThreads);
    m_error = SignIn(*m_client, "bench-load-device-", m_tickets);
    if (m_error.empty()) m_error = SignIn(*m_writers, "bench-load-writer-", m_writerTickets);
    if (m_error.empty()) m_error = WriteTicketFiles();
    if (!m_error.empty()) return;
    // The first rank asked may build the rank index; that is start-up, not the steady rate.
    const auto firstRank = Clock::now();
    m_error = AskRanks();
    m_firstRankSeconds = Since(firstRank);
    if (m_store == Store::Sqlite) {
      m_walWatch = std::thread([this] {
        std::unique_lock lock(m_walMutex);
        while (!m_walWake.wait_for(lock, std::chrono::milliseconds(20),
                                   [this] { return m_walStop; })) {
          std::error_code ec;
          const auto size = std::filesystem::file_size(m_backendFile + "-wal", ec);
          if (!ec) m_walMax = std::max<std::uintmax_t>(m_walMax, size);
        }
      });
    }
  }
  // The longest the SQLite WAL file has been since the last call (0 on PostgreSQL).
  std::uintmax_t TakeWalMax() {
    std::lock_guard lock(m_walMutex);
    return std::exchange(m_walMax, 0);
  }
  ~ServerUnderLoad() {
    {
      std::lock_guard lock(m_walMutex);
      m_walStop = true;
    }
    m_walWake.notify_all();
    if (m_walWatch.joinable()) m_walWatch.join();
    m_client.reset();
    m_writers.reset();
    if (m_server) {
      m_server->Kill(SIGTERM);
      m_server->Wait(std::chrono::seconds(20));
    }
  }

  const std::string& Error() const { return m_error; }
  double BuildSeconds() const { return m_buildSeconds; }
  double StartSeconds() const { return m_startSeconds; }
  double FirstRankSeconds() const { return m_firstRankSeconds; }
  bench::LoadClient& Client() { return *m_client; }
  // A second set of connections, signed in as players of their own, that writes while the first
  // reads.
  bench::LoadClient& Writers() { return *m_writers; }
  const std::string& WriterTicket(std::size_t connection) const {
    return m_writerTickets[connection];
  }
  // The rates of top-100 pages and updates at once, as last measured (0 before).
  double peakPages = 0, peakUpdates = 0;
  // What the server last said that is not a request line, and whether it is still running.
  std::string Health() {
    std::string out = m_server->Ended() ? "ringshot-server has ended:\n" : "";
    for (const auto& line : m_server->Tail()) {
      if (line.rfind("POST /v1/", 0) != 0) out += "  | " + line + "\n";
    }
    return out;
  }
  const std::string& Ticket(std::size_t connection) const { return m_tickets[connection]; }
  unsigned short Port() const { return m_port; }
  // The readers' and the writers' tickets, one a line, for wrk's script.
  std::string TicketFile(bool writers) const {
    return m_dir.File(writers ? "writers.tickets" : "readers.tickets");
  }

 private:
  std::string WriteTicketFiles() const {
    for (bool writers : {false, true}) {
      std::ofstream out(TicketFile(writers));
      for (const auto& t : writers ? m_writerTickets : m_tickets) out << t << "\n";
      if (!out.flush()) return "cannot write " + TicketFile(writers);
    }
    return "";
  }

  // The 1M players in one transaction through the backend engine's own import, into the file
  // the server is then started on.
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
    const auto& scores = Scores();
    std::vector<services::ImportedPlayer> players;
    players.reserve(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
      players.push_back({PlayerId(i),
                         "Guest" + std::to_string(10000 + i % 89999),
                         "https://img.example.com/a.png",
                         {{"Trophies", scores[static_cast<std::size_t>(i)]}}});
    }
    auto out = engine->ImportPlayers(players);
    return out.Ok() ? "" : "import failed: " + out.error.Report();
  }

  // RINGSHOT_BENCH_SERVER_BINARY runs another build of the server (an older one, to compare).
  static std::string ServerBinary() {
    const char* other = std::getenv("RINGSHOT_BENCH_SERVER_BINARY");
#ifdef RINGSHOT_SERVER_BINARY
    return other && *other ? other : RINGSHOT_SERVER_BINARY;
#else
    return other ? other : "";
#endif
  }

  std::string StartServer() {
#ifndef RINGSHOT_SERVER_BINARY
    return "built without ringshot-server";
#else
    std::vector<std::string> argv{ServerBinary(), "--listen", "127.0.0.1:0", "--data-dir",
                                  m_dir.Path().string(), "--store",
                                  m_store == Store::Sqlite ? "sqlite:" + m_backendFile : m_url,
                                  // The store's own rate: updates are not run files to replay.
                                  "--no-verify-runs"};
    // RINGSHOT_BENCH_SERVER_ARGS: further options, separated by spaces (--threads 8, say).
    if (const char* more = std::getenv("RINGSHOT_BENCH_SERVER_ARGS")) {
      std::istringstream words(more);
      for (std::string word; words >> word;) argv.push_back(word);
    }
    m_server = std::make_unique<Program>(Pinned(ServerCpus(), std::move(argv)), 200);
    if (!m_server->Started()) return "cannot start " + ServerBinary();
    static const std::regex listening("127\\.0\\.0\\.1:([0-9]+)");
    auto line =
        m_server->AwaitLine([](const std::string& l) { return std::regex_search(l, listening); },
                            std::chrono::seconds(120));
    if (!line) return "ringshot-server printed no port";
    std::smatch m;
    std::regex_search(*line, m, listening);
    m_port = static_cast<unsigned short>(std::stoi(m[1]));
    return "";
#endif
  }

  std::string SignIn(bench::LoadClient& client, const std::string& devicePrefix,
                     std::vector<std::string>& tickets) {
    tickets.assign(kConnections, "");
    bench::LoadOperation login{[&devicePrefix](std::size_t c, std::uint64_t) {
                                 services::DeviceLoginRequest r;
                                 r.titleId = kTitle;
                                 r.deviceId = devicePrefix + std::to_string(c);
                                 r.createAccount = true;
                                 return bench::LoadRequest{"/v1/backend/LoginWithDevice",
                                                           backend::wire::Encode(r).dump(), "", ""};
                               },
                               [&tickets](std::size_t c, const bench::LoadRequest&, unsigned status,
                                          const std::string& body) {
                                 if (status != 200) return false;
                                 auto j = json::parse(body, nullptr, false);
                                 if (!j.is_object() || !j.contains("sessionTicket") ||
                                     !j["sessionTicket"].is_string()) {
                                   return false;
                                 }
                                 tickets[c] = j["sessionTicket"].get<std::string>();
                                 return true;
                               }};
    auto figures = client.RunEach(login, 1);
    if (figures.failed) return "sign-in failed: " + figures.firstFailure;
    return "";
  }

  std::string AskRanks() {
    bench::LoadOperation rank{
        [this](std::size_t c, std::uint64_t) {
          services::PlayerRankRequest r{"Trophies", PlayerId(static_cast<int>(c))};
          return bench::LoadRequest{"/v1/backend/GetPlayerRank", backend::wire::Encode(r).dump(),
                                    m_tickets[c], ""};
        },
        [](std::size_t, const bench::LoadRequest&, unsigned status, const std::string& body) {
          return status == 200 && bench::JsonScan::Valid(body);
        }};
    auto figures = m_client->RunEach(rank, 1);
    if (figures.failed) return "rank failed: " + figures.firstFailure;
    return "";
  }

  Store m_store;
  std::unique_ptr<ringshot::testing::PgCluster> m_cluster;  // stopped after the server
  std::string m_url;
  ringshot::testing::TempDir m_dir{"bench-server"};
  std::string m_backendFile = m_dir.File("world.sqlite");
  std::unique_ptr<Program> m_server;
  unsigned short m_port = 0;
  std::unique_ptr<bench::LoadClient> m_client, m_writers;
  std::mutex m_walMutex;
  std::condition_variable m_walWake;
  bool m_walStop = false;
  std::uintmax_t m_walMax = 0;
  std::thread m_walWatch;
  std::vector<std::string> m_tickets, m_writerTickets;
  std::string m_error;
  double m_buildSeconds = 0, m_startSeconds = 0, m_firstRankSeconds = 0;
};

ServerUnderLoad& Server(Store store) {
  if (store == Store::Sqlite) {
    static ServerUnderLoad sqlite(Store::Sqlite);
    return sqlite;
  }
  static ServerUnderLoad postgres(Store::Postgres);
  return postgres;
}

Store StoreOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Store::Sqlite : Store::Postgres;
}
const char* StoreLabel(Store store) { return store == Store::Sqlite ? "sqlite" : "postgresql"; }

// Redis's rate and ours in turn over kRounds rounds (ours from `once`, which returns its rate);
// each side's mean. Redis's is 0, with why, when a round of it failed.
template <class RedisSide, class Once>
std::pair<double, double> InTurn(RedisSide& redis, const std::vector<std::string>& redisCommand,
                                 std::string* why, Once once) {
  double redisSum = 0, oursSum = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double rate = redis.RequestsPerSecond(redisCommand, why);
    if (rate <= 0) {
      redisSum = 0;
      break;
    }
    redisSum += rate;
    oursSum += once();
  }
  return {redisSum / kRounds, oursSum / kRounds};
}

// The same closed loop on both sides; the figures land in counters and one printed line.
// `share`: the part of Redis's rate that is the goal.
void Compare(benchmark::State& state, const char* what,
             const std::vector<std::string>& redisCommand, const bench::LoadOperation& ours,
             double share = 1.0) {
  auto& redis = Redis();
  const Store store = StoreOf(state);
  state.SetLabel(StoreLabel(store));
  auto& server = Server(store);
  if (!redis.Error().empty()) return state.SkipWithError(redis.Error().c_str());
  if (!server.Error().empty()) return state.SkipWithError(server.Error().c_str());
  double redisRate = 0;
  bench::LoadFigures figures;
  std::string why;
  for (auto _ : state) {
    std::tie(redisRate, figures.perSecond) = InTurn(redis, redisCommand, &why, [&] {
      server.Client().Reopen();
      auto once = server.Client().Run(ours, kWarmup, kWindow);
      figures.failed += once.failed;
      if (figures.firstFailure.empty()) figures.firstFailure = once.firstFailure;
      return once.perSecond;
    });
  }
  std::printf(
      "%-28s ringshot-server on %-10s %9.0f/s  redis %9.0f/s  server/redis %.3f  failures %lld\n",
      what, StoreLabel(store), figures.perSecond, redisRate,
      redisRate > 0 ? figures.perSecond / redisRate : 0.0, static_cast<long long>(figures.failed));
  if (figures.failed) {
    std::printf("  FAILED ANSWERS: %lld, the first: %s\n%s", static_cast<long long>(figures.failed),
                figures.firstFailure.c_str(), server.Health().c_str());
  }
  std::fflush(stdout);
  const auto wal = server.TakeWalMax();
  if (wal) std::printf("  longest SQLite WAL: %.1f MB\n", static_cast<double>(wal) / 1e6);
  state.counters["wal_max_mb"] = static_cast<double>(wal) / 1e6;
  state.counters["server_per_s"] = figures.perSecond;
  state.counters["redis_per_s"] = redisRate;
  state.counters["failures"] = static_cast<double>(figures.failed);
  state.counters["server_over_redis"] = redisRate > 0 ? figures.perSecond / redisRate : 0;
  state.counters["goal_ratio"] =
      figures.perSecond > 0 ? redisRate * share / figures.perSecond : 1e9;
  if (redisRate <= 0) return state.SkipWithError(why.c_str());
  if (figures.failed)
    return state.SkipWithError(("failed answers: " + figures.firstFailure).c_str());
}

std::optional<json> Result(unsigned status, const std::string& body) {
  if (status != 200) return std::nullopt;
  auto j = json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("result") || !j["result"].is_object()) return std::nullopt;
  return j["result"];
}

// Every page is checked in full for JSON syntax, its 100 rows in order by position and value;
// one in 64 is also decoded whole, as the game does.
bool WellFormedPage(const std::string& text, bool decode, std::int64_t start = 0) {
  std::int64_t rows = start, lastValue = INT64_MAX;
  bool ordered = true;
  const bool valid =
      bench::JsonScan::Valid(text, [&](int depth, std::string_view key, std::int64_t v) {
        if (depth != 4) return;
        if (key == "position") ordered = ordered && v == rows++;
        if (key == "statValue") {
          ordered = ordered && v <= lastValue;
          lastValue = v;
        }
      });
  if (!valid || !ordered || rows != start + 100) return false;
  if (!decode) return true;
  auto result = Result(200, text);
  std::string reason;
  auto board =
      result ? backend::wire::Decode<services::LeaderboardResult>(*result, &reason) : std::nullopt;
  if (!board || board->leaderboard.size() != 100) return false;
  for (std::size_t i = 0; i < board->leaderboard.size(); ++i) {
    const auto& row = board->leaderboard[i];
    if (row.position != static_cast<std::int32_t>(start + static_cast<std::int64_t>(i)) ||
        row.playerId.empty()) {
      return false;
    }
    if (i > 0 && row.statValue > board->leaderboard[i - 1].statValue) return false;
  }
  return true;
}

// A page of 100 from `start`, every answer checked for order and rows.
bench::LoadOperation PageOperation(ServerUnderLoad& server, std::int64_t start) {
  services::LeaderboardRequest page("Trophies", static_cast<std::int32_t>(start), 100);
  const std::string body = backend::wire::Encode(page).dump();
  return bench::LoadOperation{[&server, body](std::size_t c, std::uint64_t n) {
                                return bench::LoadRequest{"/v1/backend/GetLeaderboard", body,
                                                          server.Ticket(c),
                                                          n % 64 == 0 ? "decode" : ""};
                              },
                              [start](std::size_t, const bench::LoadRequest& asked, unsigned status,
                                      const std::string& text) {
                                return status == 200 &&
                                       WellFormedPage(text, !asked.expect.empty(), start);
                              }};
}

// A durable update with a new value every time, so each really writes; `writers` picks the
// second set of connections.
bench::LoadOperation UpdateOperation(ServerUnderLoad& server, bool writers) {
  return bench::LoadOperation{
      [&server, writers](std::size_t c, std::uint64_t n) {
        services::UpdateStatisticsRequest r;
        r.statistics = {{"Trophies", static_cast<std::int32_t>(1 + (n % 5000))}};
        return bench::LoadRequest{"/v1/backend/UpdatePlayerStatistics",
                                  backend::wire::Encode(r).dump(),
                                  writers ? server.WriterTicket(c) : server.Ticket(c), ""};
      },
      [](std::size_t, const bench::LoadRequest&, unsigned status, const std::string& text) {
        return Result(status, text).has_value();
      }};
}

const std::vector<std::string> kRedisTop100{"ZREVRANGE", "lb", "0", "99", "WITHSCORES"};
const std::vector<std::string> kRedisDeepPage{"ZREVRANGE", "lb", "900000", "900099", "WITHSCORES"};
const std::vector<std::string> kRedisUpdate{"ZADD", "lb", "__rand_int__", "p:__rand_int__"};
// Updates while pages are read: on PostgreSQL (an fsync per commit) the goal is half Redis's rate.
// An update alone has Redis's rate as its goal on both stores.
double UpdateShare(const benchmark::State& state) {
  return StoreOf(state) == Store::Sqlite ? 1.0 : 0.5;
}

void BM_Top100(benchmark::State& state) {
  Compare(state, "top-100 page", kRedisTop100, PageOperation(Server(StoreOf(state)), 0));
}

void BM_StatisticUpdate(benchmark::State& state) {
  // Durable on both stores.
  Compare(state, "statistic update (durable)", kRedisUpdate,
          UpdateOperation(Server(StoreOf(state)), false));
}

// Pages (from `start`) on one set of 50 connections while the other 50 post updates, against
// ZREVRANGE and ZADD from two redis-benchmarks at once. Both figures get a goal_ratio.
void Together(benchmark::State& state, const char* what, std::int64_t start,
              const std::vector<std::string>& redisPage) {
  auto& redis = Redis();
  const Store store = StoreOf(state);
  state.SetLabel(StoreLabel(store));
  auto& server = Server(store);
  if (!redis.Error().empty()) return state.SkipWithError(redis.Error().c_str());
  if (!server.Error().empty()) return state.SkipWithError(server.Error().c_str());
  std::pair<double, double> redisRates;
  bench::LoadFigures pages, updates;
  std::string why;
  const auto pageOp = PageOperation(server, start);
  const auto updateOp = UpdateOperation(server, true);
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto rates = redis.TogetherPerSecond(redisPage, kRedisUpdate, &why);
      if (rates.first <= 0 || rates.second <= 0) {
        redisRates = {0, 0};
        break;
      }
      redisRates.first += rates.first / kRounds;
      redisRates.second += rates.second / kRounds;
      server.Client().Reopen();
      server.Writers().Reopen();
      bench::LoadFigures p, u;
      std::thread writing([&] { u = server.Writers().Run(updateOp, kWarmup, kWindow); });
      p = server.Client().Run(pageOp, kWarmup, kWindow);
      writing.join();
      for (auto [all, once] : {std::pair{&pages, &p}, std::pair{&updates, &u}}) {
        all->perSecond += once->perSecond / kRounds;
        all->failed += once->failed;
        if (all->firstFailure.empty()) all->firstFailure = once->firstFailure;
      }
    }
  }
  if (start == 0) {
    server.peakPages = pages.perSecond;
    server.peakUpdates = updates.perSecond;
  }
  const double share = UpdateShare(state);
  std::printf(
      "%-28s ringshot-server on %-10s pages %9.0f/s updates %9.0f/s  redis pages %9.0f/s "
      "updates %9.0f/s  failures %lld\n",
      what, StoreLabel(store), pages.perSecond, updates.perSecond, redisRates.first,
      redisRates.second, static_cast<long long>(pages.failed + updates.failed));
  for (const auto* f : {&pages, &updates}) {
    if (f->failed) {
      std::printf("  FAILED ANSWERS: %lld, the first: %s\n%s", static_cast<long long>(f->failed),
                  f->firstFailure.c_str(), server.Health().c_str());
    }
  }
  std::fflush(stdout);
  const auto wal = server.TakeWalMax();
  if (wal) std::printf("  longest SQLite WAL: %.1f MB\n", static_cast<double>(wal) / 1e6);
  state.counters["wal_max_mb"] = static_cast<double>(wal) / 1e6;
  state.counters["pages_per_s"] = pages.perSecond;
  state.counters["updates_per_s"] = updates.perSecond;
  state.counters["redis_pages_per_s"] = redisRates.first;
  state.counters["redis_updates_per_s"] = redisRates.second;
  state.counters["failures"] = static_cast<double>(pages.failed + updates.failed);
  state.counters["pages_goal_ratio"] =
      pages.perSecond > 0 ? redisRates.first / pages.perSecond : 1e9;
  state.counters["updates_goal_ratio"] =
      updates.perSecond > 0 ? redisRates.second * share / updates.perSecond : 1e9;
  if (redisRates.first <= 0) return state.SkipWithError(why.c_str());
  if (pages.failed || updates.failed) {
    return state.SkipWithError(
        ("failed answers: " + (pages.failed ? pages.firstFailure : updates.firstFailure)).c_str());
  }
}

// Top-100 pages and updates at once, each paced at half the rate the server reached for it in
// the run above: the p99 of each, from the moment a request was due. Goal: 5 ms or less each.
void BM_TailAtHalfPeak(benchmark::State& state) {
  const Store store = StoreOf(state);
  state.SetLabel(StoreLabel(store));
  auto& server = Server(store);
  if (!server.Error().empty()) return state.SkipWithError(server.Error().c_str());
  if (server.peakPages <= 0 || server.peakUpdates <= 0) {
    return state.SkipWithError("no peak rate measured (run BM_Top100WhileUpdating first)");
  }
  constexpr double kGoalMs = 5.0;
  bench::LoadFigures pages, updates;
  const auto pageOp = PageOperation(server, 0);
  const auto updateOp = UpdateOperation(server, true);
  for (auto _ : state) {
    server.Client().Reopen();
    server.Writers().Reopen();
    std::thread writing([&] {
      updates = server.Writers().Run(updateOp, kWarmup, 3 * kWindow, server.peakUpdates / 2);
    });
    pages = server.Client().Run(pageOp, kWarmup, 3 * kWindow, server.peakPages / 2);
    writing.join();
  }
  std::printf(
      "%-28s ringshot-server on %-10s pages %7.0f/s p50 %.2f ms p99 %.2f ms; updates "
      "%7.0f/s p50 %.2f ms p99 %.2f ms; failures %lld\n",
      "half peak, pages + updates", StoreLabel(store), pages.perSecond, pages.p50Ms, pages.p99Ms,
      updates.perSecond, updates.p50Ms, updates.p99Ms,
      static_cast<long long>(pages.failed + updates.failed));
  std::fflush(stdout);
  state.counters["pages_per_s"] = pages.perSecond;
  state.counters["updates_per_s"] = updates.perSecond;
  state.counters["pages_p99_ms"] = pages.p99Ms;
  state.counters["updates_p99_ms"] = updates.p99Ms;
  state.counters["failures"] = static_cast<double>(pages.failed + updates.failed);
  state.counters["pages_p99_goal_ratio"] = pages.p99Ms / kGoalMs;
  state.counters["updates_p99_goal_ratio"] = updates.p99Ms / kGoalMs;
  if (pages.failed || updates.failed) {
    return state.SkipWithError(
        ("failed answers: " + (pages.failed ? pages.firstFailure : updates.firstFailure)).c_str());
  }
}

void BM_Top100WhileUpdating(benchmark::State& state) {
  Together(state, "top-100 page + updates", 0, kRedisTop100);
}

// Every page here follows writes, so none is served from the last one kept.
void BM_DeepPageWhileUpdating(benchmark::State& state) {
  Together(state, "page at 900000 + updates", 900000, kRedisDeepPage);
}

// Any of the 1M players, a different one for every request of every connection, with no state
// shared between the client's threads (splitmix64 of the pair).
int AnyPlayer(std::size_t connection, std::uint64_t n) {
  std::uint64_t x = (static_cast<std::uint64_t>(connection) << 40) + n + 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return static_cast<int>(x % kPlayers);
}

void BM_PlayerRank(benchmark::State& state) {
  auto& server = Server(StoreOf(state));
  bench::LoadOperation ours{
      [&server](std::size_t c, std::uint64_t n) {
        services::PlayerRankRequest r;
        r.statisticName = "Trophies";
        r.playerId = PlayerId(AnyPlayer(c, n));
        return bench::LoadRequest{"/v1/backend/GetPlayerRank", backend::wire::Encode(r).dump(),
                                  server.Ticket(c), r.playerId};
      },
      [](std::size_t, const bench::LoadRequest& asked, unsigned status, const std::string& text) {
        auto result = Result(status, text);
        if (!result) return false;
        std::string reason;
        auto rank = backend::wire::Decode<services::PlayerRankResult>(*result, &reason);
        return rank && rank->playerId == asked.expect && rank->position >= 0 &&
               rank->position < kPlayers + static_cast<int>(kConnections);
      }};
  // The goal for ranks is half as much again as Redis's rate.
  Compare(state, "a player's rank", {"ZREVRANK", "lb", "p:__rand_int__"}, ours, 1.5);
}

// ---- the same rows through wrk ----------------------------------------------------------
//
// wrk, a load client this project did not write, on our side with bench/wrk/ringshot.lua, beside
// the same redis-benchmark runs. wrk gives its script no hook per connection, so it runs one
// thread per connection (50 and 50): each connection sends with its own player's ticket. Its
// threads are the benchmark's, on the client cores. wrk checks each answer's status, the script
// its body (a page's last row, a rank's player); any error or wrong answer fails the row.

struct WrkJob {
  std::string path, body, expect;
  bool writers = false;  // the writers' tickets (the second 50 players)
};

struct WrkFigures {
  double perSecond = 0;
  long long requests = 0;
  long long errors = 0;  // wrk's socket, status and time-out errors and the script's wrong answers
  double p50Ms = 0, p99Ms = 0;
  std::string failure;
};

// Runs one wrk of kConnections for kWindow against `server`.
WrkFigures RunWrk(ServerUnderLoad& server, const WrkJob& job) {
  WrkFigures f;
#ifndef RINGSHOT_WRK_SCRIPT
  f.failure = "built without the wrk script";
  return f;
#else
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kWindow).count();
  std::vector<std::string> argv{"wrk",
                                "-t",
                                std::to_string(kConnections),
                                "-c",
                                std::to_string(kConnections),
                                "-d",
                                std::to_string(seconds) + "s",
                                "--timeout",
                                "10s",
                                "-s",
                                RINGSHOT_WRK_SCRIPT,
                                "http://127.0.0.1:" + std::to_string(server.Port()),
                                "--",
                                server.TicketFile(job.writers),
                                job.path,
                                job.body};
  if (!job.expect.empty()) argv.push_back(job.expect);
  Program run(argv);
  if (!run.Started()) {
    f.failure = "cannot run wrk";
    return f;
  }
  auto lines = run.Output(std::chrono::seconds(seconds + 60));
  run.Wait(std::chrono::seconds(5));
  static const std::regex row(
      "^ringshot-wrk requests=([0-9]+) duration_us=([0-9]+) connect=([0-9]+) read=([0-9]+) "
      "write=([0-9]+) status=([0-9]+) timeout=([0-9]+) wrong=([0-9]+) p50_us=([0-9]+) "
      "p99_us=([0-9]+)");
  std::string wrong;
  for (const auto& line : lines) {
    if (line.rfind("first wrong answer: ", 0) == 0) wrong = line;
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    auto n = [&m](int i) { return std::stoll(m[i]); };
    f.requests = n(1);
    f.perSecond = n(2) > 0 ? 1e6 * static_cast<double>(n(1)) / static_cast<double>(n(2)) : 0;
    f.errors = n(3) + n(4) + n(5) + n(6) + n(7) + n(8);
    f.p50Ms = static_cast<double>(n(9)) / 1000;
    f.p99Ms = static_cast<double>(n(10)) / 1000;
    if (f.errors) {
      f.failure = "wrk: connect " + m[3].str() + " read " + m[4].str() + " write " + m[5].str() +
                  " status " + m[6].str() + " timeout " + m[7].str() + " wrong " + m[8].str() +
                  (wrong.empty() ? "" : "; " + wrong);
    }
    return f;
  }
  f.failure = "wrk printed no result: " + (lines.empty() ? std::string() : lines.back());
  return f;
#endif
}

// What wrk's script sends: our wire encoding, with the parts that change per request marked.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}
WrkJob WrkPage(std::int64_t start) {
  services::LeaderboardRequest page("Trophies", static_cast<std::int32_t>(start), 100);
  // The page is whole when its last row is there.
  return {"/v1/backend/GetLeaderboard", backend::wire::Encode(page).dump(),
          "\"position\":" + std::to_string(start + 99) + ",", false};
}
WrkJob WrkUpdate(bool writers) {
  services::UpdateStatisticsRequest r;
  constexpr std::int32_t kMark = 987654321;
  r.statistics = {{"Trophies", kMark}};
  return {"/v1/backend/UpdatePlayerStatistics",
          Replaced(backend::wire::Encode(r).dump(), std::to_string(kMark), "{{n}}"), "", writers};
}
WrkJob WrkRank() {
  services::PlayerRankRequest r{"Trophies", "0000000000000000"};
  return {"/v1/backend/GetPlayerRank",
          Replaced(backend::wire::Encode(r).dump(), "\"0000000000000000\"", "\"{{player}}\""),
          "\"playerId\":\"{{player}}\"", false};
}

void WrkCompare(benchmark::State& state, const char* what,
                const std::vector<std::string>& redisCommand, const WrkJob& job,
                double share = 1.0) {
  auto& redis = Redis();
  const Store store = StoreOf(state);
  state.SetLabel(StoreLabel(store));
  auto& server = Server(store);
  if (!redis.Error().empty()) return state.SkipWithError(redis.Error().c_str());
  if (!server.Error().empty()) return state.SkipWithError(server.Error().c_str());
  double redisRate = 0;
  WrkFigures ours;
  std::string why;
  for (auto _ : state) {
    std::tie(redisRate, ours.perSecond) = InTurn(redis, redisCommand, &why, [&] {
      auto once = RunWrk(server, job);
      ours.errors += once.errors;
      ours.p99Ms = std::max(ours.p99Ms, once.p99Ms);
      if (ours.failure.empty()) ours.failure = once.failure;
      return once.perSecond;
    });
  }
  std::printf(
      "wrk: %-23s ringshot-server on %-10s %9.0f/s  redis %9.0f/s  server/redis %.3f  wrk p99 "
      "%.2f ms  errors %lld\n",
      what, StoreLabel(store), ours.perSecond, redisRate,
      redisRate > 0 ? ours.perSecond / redisRate : 0.0, ours.p99Ms, ours.errors);
  if (!ours.failure.empty()) {
    std::printf("  FAILED: %s\n%s", ours.failure.c_str(), server.Health().c_str());
  }
  std::fflush(stdout);
  state.counters["server_per_s"] = ours.perSecond;
  state.counters["redis_per_s"] = redisRate;
  state.counters["wrk_p99_ms"] = ours.p99Ms;
  state.counters["failures"] = static_cast<double>(ours.errors);
  state.counters["server_over_redis"] = redisRate > 0 ? ours.perSecond / redisRate : 0;
  state.counters["goal_ratio"] = ours.perSecond > 0 ? redisRate * share / ours.perSecond : 1e9;
  if (redisRate <= 0) return state.SkipWithError(why.c_str());
  if (!ours.failure.empty()) return state.SkipWithError(ours.failure.c_str());
}

// Pages on 50 connections while 50 more post updates, two wrks at once, against two
// redis-benchmarks at once (ZREVRANGE while ZADD flows).
void WrkTogether(benchmark::State& state, const char* what, std::int64_t start,
                 const std::vector<std::string>& redisPage) {
  auto& redis = Redis();
  const Store store = StoreOf(state);
  state.SetLabel(StoreLabel(store));
  auto& server = Server(store);
  if (!redis.Error().empty()) return state.SkipWithError(redis.Error().c_str());
  if (!server.Error().empty()) return state.SkipWithError(server.Error().c_str());
  std::pair<double, double> redisRates;
  WrkFigures pages, updates;
  std::string why;
  const WrkJob pageJob = WrkPage(start), updateJob = WrkUpdate(true);
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto rates = redis.TogetherPerSecond(redisPage, kRedisUpdate, &why);
      if (rates.first <= 0 || rates.second <= 0) {
        redisRates = {0, 0};
        break;
      }
      redisRates.first += rates.first / kRounds;
      redisRates.second += rates.second / kRounds;
      WrkFigures p, u;
      std::thread writing([&] { u = RunWrk(server, updateJob); });
      p = RunWrk(server, pageJob);
      writing.join();
      for (auto [all, once] : {std::pair{&pages, &p}, std::pair{&updates, &u}}) {
        all->perSecond += once->perSecond / kRounds;
        all->errors += once->errors;
        all->p99Ms = std::max(all->p99Ms, once->p99Ms);
        if (all->failure.empty()) all->failure = once->failure;
      }
    }
  }
  const double share = UpdateShare(state);
  std::printf(
      "wrk: %-23s ringshot-server on %-10s pages %9.0f/s updates %9.0f/s  redis pages %9.0f/s "
      "updates %9.0f/s  wrk p99 %.2f / %.2f ms  errors %lld\n",
      what, StoreLabel(store), pages.perSecond, updates.perSecond, redisRates.first,
      redisRates.second, pages.p99Ms, updates.p99Ms, pages.errors + updates.errors);
  for (const auto* f : {&pages, &updates}) {
    if (!f->failure.empty()) std::printf("  FAILED: %s\n", f->failure.c_str());
  }
  if (!pages.failure.empty() || !updates.failure.empty())
    std::printf("%s", server.Health().c_str());
  std::fflush(stdout);
  state.counters["pages_per_s"] = pages.perSecond;
  state.counters["updates_per_s"] = updates.perSecond;
  state.counters["redis_pages_per_s"] = redisRates.first;
  state.counters["redis_updates_per_s"] = redisRates.second;
  state.counters["failures"] = static_cast<double>(pages.errors + updates.errors);
  state.counters["pages_goal_ratio"] =
      pages.perSecond > 0 ? redisRates.first / pages.perSecond : 1e9;
  state.counters["updates_goal_ratio"] =
      updates.perSecond > 0 ? redisRates.second * share / updates.perSecond : 1e9;
  if (redisRates.first <= 0) return state.SkipWithError(why.c_str());
  if (!pages.failure.empty()) return state.SkipWithError(pages.failure.c_str());
  if (!updates.failure.empty()) return state.SkipWithError(updates.failure.c_str());
}

void BM_WrkTop100(benchmark::State& state) {
  WrkCompare(state, "top-100 page", kRedisTop100, WrkPage(0));
}
void BM_WrkStatisticUpdate(benchmark::State& state) {
  WrkCompare(state, "statistic update", kRedisUpdate, WrkUpdate(false));
}
void BM_WrkPlayerRank(benchmark::State& state) {
  WrkCompare(state, "a player's rank", {"ZREVRANK", "lb", "p:__rand_int__"}, WrkRank(), 1.5);
}
void BM_WrkTop100WhileUpdating(benchmark::State& state) {
  WrkTogether(state, "top-100 page + updates", 0, kRedisTop100);
}
void BM_WrkDeepPageWhileUpdating(benchmark::State& state) {
  WrkTogether(state, "page at 900000 + updates", 900000, kRedisDeepPage);
}

bool SqliteOnly() {
  const char* set = std::getenv("RINGSHOT_BENCH_SQLITE_ONLY");
  return set && std::string(set) == "1";
}

// Sets every side up before the first measurement and says what that took.
void BM_SetUp(benchmark::State& state) {
  if (!ClientCpus().empty()) {
    // The clients (this process's threads and the redis-benchmarks it starts) on their cores.
    Program pin({"taskset", "-a", "-p", "-c", ClientCpus(), std::to_string(::getpid())});
    pin.Output(std::chrono::seconds(10));
    pin.Wait(std::chrono::seconds(5));
  }
  for (auto _ : state) {
    Redis();
    // The long PostgreSQL import first. RINGSHOT_BENCH_SQLITE_ONLY=1 leaves it out (with
    // --benchmark_filter=/0/), for a quick look at the SQLite side.
    if (!SqliteOnly()) Server(Store::Postgres);
    Server(Store::Sqlite);
  }
  std::printf("redis: 1M members loaded in %.2f s%s%s\n", Redis().LoadSeconds(),
              Redis().Error().empty() ? "" : "; ", Redis().Error().c_str());
  for (Store store : {Store::Sqlite, Store::Postgres}) {
    if (store == Store::Postgres && SqliteOnly()) continue;
    auto& server = Server(store);
    std::printf(
        "ringshot-server on %s: 1M players imported in %.2f s, server up in %.2f s, first "
        "ranks answered in %.2f s%s%s\n",
        StoreLabel(store), server.BuildSeconds(), server.StartSeconds(), server.FirstRankSeconds(),
        server.Error().empty() ? "" : "; ", server.Error().c_str());
    const std::string prefix = store == Store::Sqlite ? "" : "pg_";
    state.counters[prefix + "world_import_s"] = server.BuildSeconds();
    state.counters[prefix + "server_start_s"] = server.StartSeconds();
    state.counters[prefix + "first_rank_s"] = server.FirstRankSeconds();
  }
  std::fflush(stdout);
  state.counters["redis_load_s"] = Redis().LoadSeconds();
  if (!Redis().Error().empty()) return state.SkipWithError(Redis().Error().c_str());
  for (Store store : {Store::Sqlite, Store::Postgres}) {
    if (store == Store::Postgres && SqliteOnly()) continue;
    if (!Server(store).Error().empty()) return state.SkipWithError(Server(store).Error().c_str());
  }
}

BENCHMARK(BM_SetUp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Top100)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticUpdate)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerRank)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Top100WhileUpdating)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepPageWhileUpdating)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailAtHalfPeak)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrkTop100)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrkStatisticUpdate)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrkPlayerRank)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrkTop100WhileUpdating)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrkDeepPageWhileUpdating)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
