// SIGTERM with statistic updates in flight: the server exits 0, every update it acknowledged is
// in the store when it starts again, and the store file is whole.
#include <signal.h>

#include <atomic>
#include <thread>

#include "backend/sqlite/sqlite_db.h"
#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {
class Shutdown : public ServerFixture {};
}  // namespace

TEST_P(Shutdown, SigtermFinishesRequestsInFlightAndKeepsEveryAcknowledgedWrite) {
  constexpr int kPlayers = 6;
  std::vector<Guest> guests;
  {
    HttpClient c = Client();
    for (int i = 0; i < kPlayers; ++i) guests.push_back(SignIn(c, "device-" + std::to_string(i)));
  }
  std::vector<int> acknowledged(kPlayers, 0);
  std::atomic<int> total{0};
  std::atomic<bool> refused{false};
  std::vector<std::thread> players;
  for (int i = 0; i < kPlayers; ++i) {
    players.emplace_back([&, i] {
      HttpClient c("127.0.0.1", m_server->Port(), std::chrono::seconds(10));
      for (int value = 1; value < 100000; ++value) {
        auto a = c.Post("/v1/backend/UpdatePlayerStatistics",
                        {{"statistics", {{{"statisticName", "Trophies"}, {"value", value}}}}},
                        guests[i].ticket);
        if (a.status != 200) {
          if (a.status != 0) refused = true;  // anything but a closed connection is a fault
          return;
        }
        acknowledged[i] = value;
        ++total;
      }
    });
  }
  while (total < 200) std::this_thread::yield();
  m_server->Signal(SIGTERM);
  auto status = m_server->Wait(std::chrono::seconds(20));
  for (auto& t : players) t.join();
  ASSERT_TRUE(status.has_value()) << "the server did not stop";
  EXPECT_EQ(*status, 0) << m_server->Log();
  EXPECT_FALSE(refused);
  EXPECT_NE(m_server->Log().find("stopped"), std::string::npos);

  if (OnSqlite()) {
    ringshot::services::SqliteDb db((m_dir.Path() / "world.db").string());
    ASSERT_TRUE(db.Ok());
    ringshot::services::SqliteDb::Statement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.Text(0), "ok");
  }
  auto again = Restart();
  ASSERT_NE(again->Port(), 0) << again->Log();
  HttpClient c("127.0.0.1", again->Port());
  Guest reader = SignIn(c, "device-reader");
  for (int i = 0; i < kPlayers; ++i) {
    auto rank =
        c.Post("/v1/backend/GetPlayerRank",
               {{"statisticName", "Trophies"}, {"playerId", guests[i].playerId}}, reader.ticket)
            .Json();
    // The last acknowledged value, or the one after it that was stored as the server stopped.
    EXPECT_GE(rank["result"]["statValue"].get<int>(), acknowledged[i]) << i;
    EXPECT_LE(rank["result"]["statValue"].get<int>(), acknowledged[i] + 1) << i;
  }
}

RINGSHOT_ON_BOTH_STORES(Shutdown);

// A SIGTERM the moment the port is announced still ends in a clean stop, never in the default
// action of the signal (exit 143), which would leave the store unclosed.
TEST(ShutdownAtStart, ASigtermRightAfterTheListeningLineStopsCleanly) {
  for (int round = 0; round < 10; ++round) {
    TempDir dir("sigterm-at-start");
    ServerProcess server(dir.Path());
    ASSERT_NE(server.Port(), 0) << server.Log();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(std::chrono::seconds(20)), 0) << "round " << round << "\n"
                                                        << server.Log();
  }
}
