// What the server takes in is bounded and no one client stops it: oversized requests are refused
// with their status, a log nobody reads, a locked store, a full work queue, too many
// connections or too many bodies arriving each cost a clear 503 or a dropped log line, never the
// process or the other clients.
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <pqxx/pqxx>
#include <sstream>
#include <thread>

#include <boost/asio.hpp>

#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// A connection for requests no HTTP library would send, or sends in parts.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port) : m_socket(m_io) {
    boost::system::error_code ec;
    m_socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    connected = !ec;
    timeval limit{10, 0};
    ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  bool Send(const std::string& bytes) {
    boost::system::error_code ec;
    boost::asio::write(m_socket, boost::asio::buffer(bytes), ec);
    return !ec;
  }
  // What comes until the server closes (or 10 s of silence).
  std::string ReadAll() {
    std::string answer;
    char buf[4096];
    boost::system::error_code ec;
    for (;;) {
      std::size_t n = m_socket.read_some(boost::asio::buffer(buf), ec);
      answer.append(buf, n);
      if (ec) break;
    }
    return answer;
  }
  // One answer's head and body, for a connection kept open (reads until the declared length).
  std::string ReadAnswer() {
    std::string answer;
    char buf[4096];
    boost::system::error_code ec;
    for (;;) {
      auto end = answer.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto at = answer.find("Content-Length: ");
        std::size_t length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 16));
        if (answer.size() >= end + 4 + length) return answer;
      }
      std::size_t n = m_socket.read_some(boost::asio::buffer(buf), ec);
      answer.append(buf, n);
      if (ec) return answer;
    }
  }
  bool connected = false;

 private:
  boost::asio::io_context m_io;
  boost::asio::ip::tcp::socket m_socket;
};

std::string Status(const std::string& answer) {
  return answer.substr(0, std::min<std::size_t>(12, answer.size()));
}

// A value of the /metrics text ("name" or "name{labels}"); -1 when it is not there.
double Metric(const std::string& text, const std::string& name) {
  std::size_t at = 0;
  while ((at = text.find(name + " ", at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') return std::stod(text.substr(at + name.size() + 1));
    at += name.size();
  }
  return -1;
}

// Waits (bounded) until `ready` holds for the server's metrics, each look on a new connection
// (one left on a loop held up by a store call would wait for that call).
template <class Ready>
bool MetricsShow(unsigned short port, Ready ready,
                 std::chrono::seconds within = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + within;
  while (Clock::now() < deadline) {
    HttpClient c("127.0.0.1", port, std::chrono::seconds(1));
    auto m = c.Get("/metrics");
    if (m.status == 200 && ready(m.body)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The same on one connection kept open (where new ones would count against a cap).
template <class Ready>
bool MetricsShow(HttpClient& c, Ready ready,
                 std::chrono::seconds within = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + within;
  while (Clock::now() < deadline) {
    auto m = c.Get("/metrics");
    if (m.status == 200 && ready(m.body)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string Head(const std::string& method, const std::string& target,
                 const std::string& fields = "Host: x\r\n") {
  return method + " " + target + " HTTP/1.1\r\n" + fields + "\r\n";
}

class Intake : public ServerFixture {};

}  // namespace

TEST_P(Intake, OversizedOrMalformedHeadsAreRefusedWithTheirStatusAndTheServerLives) {
  const std::string login = R"({"titleId":"ringshot","deviceId":"d","createAccount":true})";
  auto chunked = [&](const std::string& trailer) {
    std::ostringstream hex;
    hex << std::hex << login.size();
    return Head("POST", "/v1/backend/LoginWithDevice",
                "Host: x\r\nTransfer-Encoding: chunked\r\n") +
           hex.str() + "\r\n" + login + "\r\n0\r\n" + trailer + "\r\n";
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;
  };
  const Case cases[] = {
      // The parser keeps a field's length in 16 bits and throws on a longer one; its trailers
      // have no limit of their own.
      {"a trailer field of 65,535 bytes", chunked("X-Pad: " + std::string(65535, 'a') + "\r\n"),
       "HTTP/1.1 431"},
      {"trailers past the buffer", chunked("X-Pad: " + std::string(30000, 'a') + "\r\n"),
       "HTTP/1.1 431"},
      {"a small trailer", chunked("X-Note: fine\r\n"), "HTTP/1.1 200"},
      {"a header field of 20 KiB",
       Head("GET", "/healthz", "Host: x\r\nX-Pad: " + std::string(20000, 'a') + "\r\n"),
       "HTTP/1.1 431"},
      {"a request line of 20 KiB", Head("GET", "/healthz?" + std::string(20000, 'a')),
       "HTTP/1.1 414"},
      {"a target of 10 KiB", Head("GET", "/v1/static/icons/" + std::string(10000, 'a')),
       "HTTP/1.1 414"},
      {"no Host", Head("GET", "/healthz", ""), "HTTP/1.1 400"},
      {"Host twice", Head("GET", "/healthz", "Host: x\r\nHost: y\r\n"), "HTTP/1.1 400"},
      {"one Host", Head("GET", "/healthz"), "HTTP/1.1 200"},
  };
  for (const auto& k : cases) {
    RawConnection raw(m_server->Port());
    ASSERT_TRUE(raw.connected) << k.what;
    raw.Send(k.bytes);
    const std::string answer = raw.ReadAnswer();
    EXPECT_EQ(Status(answer), k.status) << k.what << ": " << answer.substr(0, 300);
    EXPECT_EQ(Client().Get("/healthz").status, 200) << "after " << k.what << "\n"
                                                    << m_server->Log();
  }
  EXPECT_FALSE(m_server->Wait(std::chrono::milliseconds(0)).has_value());
}

TEST_P(Intake, ABodyIsReadOnlyAfterItsTicketIsChecked) {
  // A body announced and never sent: refused from its header alone, without a wait for the body,
  // on every route that acts for a signed-in caller.
  for (const char* path : {"/v1/documents/write", "/v1/backend/GetAccountInfo",
                           "/v1/backend/EndSession", "/v1/auth/currentUser"}) {
    RawConnection raw(m_server->Port());
    raw.Send(Head("POST", path,
                  "Host: x\r\nAuthorization: Bearer not-a-ticket\r\nContent-Length: 200000\r\n") +
             "{\"a\":");
    const std::string answer = raw.ReadAll();
    EXPECT_EQ(Status(answer), "HTTP/1.1 401") << path << ": " << answer.substr(0, 300);
  }
  RawConnection none(m_server->Port());
  none.Send(
      Head("POST", "/v1/backend/UpdatePlayerStatistics", "Host: x\r\nContent-Length: 200000\r\n"));
  EXPECT_EQ(Status(none.ReadAll()), "HTTP/1.1 401");
}

class SmallBodyBudget : public ServerFixture {
 protected:
  SmallBodyBudget() : ServerFixture({"--max-body-memory", "1"}) {}
};

TEST_P(SmallBodyBudget, BodiesStillArrivingShareABoundedBudget) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a");
  // Five bodies of 200,000 bytes fit in 1 MiB, the sixth does not.
  const std::size_t size = 200000;
  std::string body =
      R"({"collection":"Players","id":"Record_)" + a.playerId + R"(","fields":{"blob":")";
  body += std::string(size - body.size() - 3, 'x') + "\"}}";
  ASSERT_EQ(body.size(), size);
  const std::string head = Head("POST", "/v1/documents/write",
                                "Host: x\r\nAuthorization: Bearer " + a.ticket +
                                    "\r\nContent-Length: " + std::to_string(size) + "\r\n");
  std::vector<std::unique_ptr<RawConnection>> raws;
  for (int i = 0; i < 8; ++i) {
    raws.push_back(std::make_unique<RawConnection>(m_server->Port()));
    raws.back()->Send(head + body.substr(0, 1000));
  }
  // Three are turned away at once; until the others finish, none is taken.
  ASSERT_TRUE(MetricsShow(m_server->Port(), [](const std::string& m) {
    return Metric(m, "ringshot_requests_shed_total") == 3;
  }));
  int shed = 0, served = 0;
  for (auto& raw : raws) {
    raw->Send(body.substr(1000));
    const std::string answer = raw->ReadAnswer();
    if (Status(answer) == "HTTP/1.1 503") {
      ++shed;
      EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos) << answer.substr(0, 300);
    } else if (!answer.empty()) {
      ++served;
    }
  }
  EXPECT_EQ(shed, 3);
  EXPECT_EQ(served, 5);
}

class FewConnections : public ServerFixture {
 protected:
  FewConnections() : ServerFixture({"--max-connections", "10"}) {}
};

TEST_P(FewConnections, PastTheCapNewConnectionsAreRefusedAtOnceAndOpenOnesAreServed) {
  HttpClient c = Client();
  ASSERT_EQ(c.Get("/healthz").status, 200);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 9; ++i) idle.push_back(std::make_unique<RawConnection>(m_server->Port()));
  ASSERT_TRUE(MetricsShow(c, [](const std::string& m) {
    return Metric(m, "ringshot_connections_open") == 10;
  }));
  for (int i = 0; i < 3; ++i) {
    RawConnection late(m_server->Port());
    const std::string answer = late.ReadAll();
    EXPECT_EQ(Status(answer), "HTTP/1.1 503") << answer;
    EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("name":"ServiceUnavailable")"), std::string::npos) << answer;
  }
  // The ones already open go on being served.
  EXPECT_EQ(c.Get("/healthz").status, 200);
  idle[0]->Send(Head("GET", "/healthz"));
  EXPECT_EQ(Status(idle[0]->ReadAnswer()), "HTTP/1.1 200");
  EXPECT_GE(Metric(c.Get("/metrics").body, "ringshot_connections_refused_total"), 3);
  // A closed one frees its place.
  idle.pop_back();
  ASSERT_TRUE(MetricsShow(c, [](const std::string& m) {
    return Metric(m, "ringshot_connections_open") == 9;
  }));
  EXPECT_EQ(Client().Get("/healthz").status, 200);
}

class OneWorker : public ServerFixture {
 protected:
  OneWorker() : ServerFixture({"--workers", "1", "--max-queued-requests", "1"}) {}
};

// With the store's write lock held by someone else, a write holds up its loop: the store counts
// as slow, the next write occupies the only worker and the one after waits in the queue, and a
// request past the queue is told to come back at once, while /healthz and /metrics are still
// answered. On SQLite, where writes give up after their busy time-out, /healthz says degraded
// until a write succeeds.
TEST_P(OneWorker, ALockedStoreHoldsUpOnlyTheRequestsWaitingOnIt) {
  const unsigned short port = m_server->Port();
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a");
  const json doc = {{"collection", "Players"},
                    {"id", "Record_" + a.playerId},
                    {"fields", {{"n", 1}}}};

  // The other holder of the lock.
  sqlite3* lite = nullptr;
  std::unique_ptr<pqxx::connection> pg;
  std::unique_ptr<pqxx::work> pgLock;
  if (OnSqlite()) {
    ASSERT_EQ(sqlite3_open((m_dir.Path() / "world.db").c_str(), &lite), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  } else {
    pg = std::make_unique<pqxx::connection>(m_store[1]);
    pgLock = std::make_unique<pqxx::work>(*pg);
    pgLock->exec("LOCK TABLE documents IN EXCLUSIVE MODE");
  }
  auto release = [&] {
    if (lite) {
      sqlite3_exec(lite, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(lite);
      lite = nullptr;
    }
    if (pgLock) {
      pgLock->abort();
      pgLock.reset();
    }
  };
  auto write = [&] {
    return std::async(std::launch::async, [&] {
      HttpClient w("127.0.0.1", port, std::chrono::seconds(60));
      return w.Post("/v1/documents/write", doc, a.ticket);
    });
  };

  auto first = write();
  ASSERT_TRUE(MetricsShow(port, [](const std::string& m) {
    return Metric(m, "ringshot_store_slow") == 1;
  }));
  auto second = write();
  ASSERT_TRUE(MetricsShow(port, [](const std::string& m) {
    return Metric(m, "ringshot_work_running") == 1;
  }));
  auto third = write();
  ASSERT_TRUE(MetricsShow(port, [](const std::string& m) {
    return Metric(m, "ringshot_work_queued") == 1;
  }));

  HttpClient other = Client();
  auto turnedAway =
      other.Post("/v1/documents/read", {{"collection", "Players"}, {"id", "x"}}, a.ticket);
  EXPECT_EQ(turnedAway.status, 503) << turnedAway.body;
  EXPECT_EQ(turnedAway.Json()["error"]["name"], "ServiceUnavailable") << turnedAway.body;
  auto health = other.Get("/healthz");
  EXPECT_EQ(health.status, 200) << health.body;

  if (OnSqlite()) {
    // The busy time-out passes with the lock still held: the write fails and the store shows it.
    auto failed = first.get();
    EXPECT_EQ(failed.status, 503) << failed.body << failed.error;
    auto degraded = other.Get("/healthz");
    EXPECT_EQ(degraded.status, 503) << degraded.body;
    EXPECT_EQ(degraded.Json()["status"], "degraded") << degraded.body;
    EXPECT_EQ(Metric(other.Get("/metrics").body, "ringshot_store_degraded"), 1);
    release();
    second.get();  // it may have given up before the release, or not
    EXPECT_EQ(third.get().status, 200);
    auto healed = other.Get("/healthz");
    EXPECT_EQ(healed.status, 200) << healed.body;
    EXPECT_EQ(healed.Json()["status"], "ok");
  } else {
    release();
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    EXPECT_EQ(third.get().status, 200);
  }
  release();
}

TEST_P(Intake, EveryScrapeCountsTheSameRequestsInItsBucketsAsInItsCount) {
  std::atomic<bool> done{false};
  std::vector<std::thread> load;
  for (int i = 0; i < 4; ++i) {
    load.emplace_back([&] {
      HttpClient h = Client();
      while (!done) h.Get("/healthz");
    });
  }
  HttpClient c = Client();
  int mismatched = 0, scraped = 0;
  for (int i = 0; i < 1500; ++i) {
    auto m = c.Get("/metrics");
    if (m.status != 200) continue;
    ++scraped;
    double inf = Metric(m.body, "ringshot_request_duration_seconds_bucket{le=\"+Inf\"}");
    double count = Metric(m.body, "ringshot_request_duration_seconds_count");
    if (inf != count || inf < 0) ++mismatched;
  }
  done = true;
  for (auto& t : load) t.join();
  EXPECT_EQ(scraped, 1500);
  EXPECT_EQ(mismatched, 0) << "of " << scraped << " scrapes";
}

RINGSHOT_ON_BOTH_STORES(Intake);
RINGSHOT_ON_BOTH_STORES(SmallBodyBudget);
RINGSHOT_ON_BOTH_STORES(FewConnections);
RINGSHOT_ON_BOTH_STORES(OneWorker);

// Standard error that nobody reads (a FIFO opened and never read) fills; requests go on being
// answered, and the lines that did not fit are counted.
TEST(RequestLog, ALogNobodyReadsNeverStopsTheServer) {
  TempDir dir("server");
  const auto fifo = dir.Path() / "stderr.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ServerProcess server(dir.Path(), {}, fifo);
  ASSERT_NE(server.Port(), 0);
  HttpClient c("127.0.0.1", server.Port());
  // Long paths fill the pipe (64 KiB) and the log's own block (1 MiB, about 4,500 of these
  // lines) quickly. Once lines are dropped, the server must go on answering.
  const std::string path = "/v1/static/icons/" + std::string(200, 'n');
  auto dropped = [&c] {
    auto metrics = c.Get("/metrics");
    EXPECT_EQ(metrics.status, 200);
    return Metric(metrics.body, "ringshot_log_lines_dropped_total");
  };
  int sent = 0, sentAfterDrops = -1;
  while (sent < 20000 && sentAfterDrops < 1000) {
    auto answer = c.Get(path);
    ASSERT_EQ(answer.status, 404) << "request " << sent << ": " << answer.error;
    ++sent;
    if (sentAfterDrops >= 0)
      ++sentAfterDrops;
    else if (sent % 250 == 0 && dropped() > 0)
      sentAfterDrops = 0;
  }
  EXPECT_EQ(sentAfterDrops, 1000) << "no line dropped after " << sent << " requests";
  EXPECT_GT(dropped(), 0);
  ::close(reader);
}
