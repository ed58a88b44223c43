// kill -9 under write load, again and again at random moments: after each restart every
// statistic the server acknowledged is there, and the store passes its integrity check.
#include <signal.h>

#include <atomic>
#include <random>
#include <thread>

#include "server_fixture.h"
#include "services/sqlite_db.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

std::string IntegrityOf(const std::filesystem::path& file) {
  ringshot::services::SqliteDb db(file.string());
  if (!db.Ok()) return db.OpenError();
  ringshot::services::SqliteDb::Statement check(db, "PRAGMA integrity_check");
  return check.Step() ? check.Text(0) : db.LastError();
}

}  // namespace

TEST(ServerCrash, EveryAcknowledgedUpdateSurvivesKillNine) {
  constexpr int kPlayers = 4;
  constexpr int kKills = 30;
  TempDir dir("server-crash");
  std::mt19937 rng(std::random_device{}());
  std::vector<int> acknowledged(kPlayers, 0), sent(kPlayers, 0);
  std::vector<std::string> ids(kPlayers);
  for (int round = 0; round <= kKills; ++round) {
    ServerProcess server(dir.Path());
    ASSERT_NE(server.Port(), 0) << "round " << round << ": " << server.Log();
    HttpClient c("127.0.0.1", server.Port());
    std::vector<Guest> guests;
    for (int i = 0; i < kPlayers; ++i) {
      auto a = c.Post("/v1/backend/LoginWithDevice",
                      {{"titleId", "ringshot"}, {"deviceId", "crash-" + std::to_string(i)}, {"createAccount", true}});
      ASSERT_EQ(a.status, 200) << a.body;
      guests.push_back({a.Json()["sessionTicket"], a.Json()["result"]["playerId"]});
      ids[i] = guests.back().playerId;
    }
    // What the last run acknowledged is stored: at least that value, at most the last one sent.
    for (int i = 0; i < kPlayers && round > 0; ++i) {
      auto rank = c.Post("/v1/backend/GetPlayerRank", {{"statisticName", "Trophies"}, {"playerId", ids[i]}},
                         guests[0].ticket);
      ASSERT_EQ(rank.status, 200) << "round " << round << ": " << rank.body;
      int stored = rank.Json()["result"]["statValue"];
      EXPECT_GE(stored, acknowledged[i]) << "round " << round << " player " << i;
      EXPECT_LE(stored, sent[i]) << "round " << round << " player " << i;
      acknowledged[i] = sent[i] = stored;
    }
    if (round == kKills) break;

    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < kPlayers; ++i) {
      writers.emplace_back([&, i] {
        HttpClient w("127.0.0.1", server.Port(), std::chrono::seconds(5));
        while (!stop) {
          int value = sent[i] + 1;
          sent[i] = value;  // sent before it can be acknowledged
          auto a = w.Post("/v1/backend/UpdatePlayerStatistics",
                          {{"statistics", {{{"statisticName", "Trophies"}, {"value", value}}}}}, guests[i].ticket);
          if (a.status != 200) return;
          acknowledged[i] = value;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 120)(rng)));
    server.Signal(SIGKILL);
    ASSERT_TRUE(server.Wait(std::chrono::seconds(10)).has_value());
    stop = true;
    for (auto& t : writers) t.join();
    ASSERT_EQ(IntegrityOf(dir.Path() / "world.db"), "ok") << "round " << round;
  }
  for (int i = 0; i < kPlayers; ++i) EXPECT_GT(acknowledged[i], 0) << "player " << i << " was never acknowledged";
}
