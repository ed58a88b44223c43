// kill -9 under write load, again and again at random moments: after each restart every
// statistic the server acknowledged is there, and the store passes its integrity check.
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "backend/sqlite/sqlite_db.h"
#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

std::string IntegrityOf(const std::filesystem::path& file) {
  ringshot::services::SqliteDb db(file.string());
  if (!db.Ok()) return db.OpenError();
  ringshot::services::SqliteDb::Statement check(db, "PRAGMA integrity_check");
  return check.Step() ? check.Text(0) : db.LastError();
}

class ServerCrash : public ::testing::TestWithParam<Store> {};

}  // namespace

TEST_P(ServerCrash, EveryAcknowledgedUpdateSurvivesKillNine) {
  constexpr int kPlayers = 4;
  // PostgreSQL keeps its own store whole (its WAL is not ours to check); fewer rounds there keep
  // the test quick while still killing the server in the middle of group commits.
  const bool sqlite = GetParam() == Store::Sqlite;
  const int kKills = sqlite ? 30 : 10;
  TempDir dir("server-crash");
  const auto store = StoreOptions(GetParam());
  std::mt19937 rng(std::random_device{}());
  std::vector<int> acknowledged(kPlayers, 0), sent(kPlayers, 0);
  std::vector<std::string> ids(kPlayers);
  for (int round = 0; round <= kKills; ++round) {
    ServerProcess server(dir.Path(), store);
    ASSERT_NE(server.Port(), 0) << "round " << round << ": " << server.Log();
    HttpClient c("127.0.0.1", server.Port());
    std::vector<Guest> guests;
    for (int i = 0; i < kPlayers; ++i) {
      auto a = c.Post("/v1/backend/LoginWithDevice", {{"titleId", "ringshot"},
                                                      {"deviceId", "crash-" + std::to_string(i)},
                                                      {"createAccount", true}});
      ASSERT_EQ(a.status, 200) << a.body;
      guests.push_back({a.Json()["sessionTicket"], a.Json()["result"]["playerId"]});
      ids[i] = guests.back().playerId;
    }
    // What the last run acknowledged is stored: at least that value, at most the last one sent.
    // A kill early in the first round can come before a player's first update is acknowledged
    // (or even stored): such a player is not ranked, and that is right only while nothing of
    // theirs was acknowledged.
    for (int i = 0; i < kPlayers && round > 0; ++i) {
      auto rank = c.Post("/v1/backend/GetPlayerRank",
                         {{"statisticName", "Trophies"}, {"playerId", ids[i]}}, guests[0].ticket);
      const std::string what = "round " + std::to_string(round) + " player " + std::to_string(i) +
                               ": acknowledged " + std::to_string(acknowledged[i]) + ", sent " +
                               std::to_string(sent[i]) + ", answer " + std::to_string(rank.status) +
                               " " + rank.body;
      int stored = 0;
      if (rank.status == 200) {
        stored = rank.Json()["result"]["statValue"];
      } else {
        ASSERT_EQ(rank.status, 404) << what;
        ASSERT_EQ(rank.Json()["error"]["name"], "NotRanked") << what;
        ASSERT_EQ(acknowledged[i], 0) << what;
      }
      EXPECT_GE(stored, acknowledged[i]) << what;
      EXPECT_LE(stored, sent[i]) << what;
      acknowledged[i] = sent[i] = stored;
    }
    if (round == kKills) break;

    std::atomic<bool> stop{false};
    // The last kill waits for one acknowledgement of every player in its round first, so each
    // player ends with something acknowledged to check, however slow the machine.
    const bool last = round == kKills - 1;
    std::atomic<int> firstAcknowledged{0};
    std::mutex firstMutex;
    std::condition_variable firstCame;
    std::vector<std::thread> writers;
    for (int i = 0; i < kPlayers; ++i) {
      writers.emplace_back([&, i] {
        HttpClient w("127.0.0.1", server.Port(), std::chrono::seconds(5));
        bool counted = false;
        while (!stop) {
          int value = sent[i] + 1;
          sent[i] = value;  // sent before it can be acknowledged
          auto a = w.Post("/v1/backend/UpdatePlayerStatistics",
                          {{"statistics", {{{"statisticName", "Trophies"}, {"value", value}}}}},
                          guests[i].ticket);
          if (a.status != 200) return;
          acknowledged[i] = value;
          if (!counted) {
            counted = true;
            std::lock_guard lock(firstMutex);
            ++firstAcknowledged;
            firstCame.notify_all();
          }
        }
      });
    }
    if (last) {
      std::unique_lock lock(firstMutex);
      EXPECT_TRUE(firstCame.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return firstAcknowledged == kPlayers; }))
          << "round " << round << ": " << firstAcknowledged << " of " << kPlayers
          << " players acknowledged within 60 s";
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 120)(rng)));
    server.Signal(SIGKILL);
    ASSERT_TRUE(server.Wait(std::chrono::seconds(10)).has_value());
    stop = true;
    for (auto& t : writers) t.join();
    if (sqlite) {
      ASSERT_EQ(IntegrityOf(dir.Path() / "world.db"), "ok") << "round " << round;
    }
  }
  for (int i = 0; i < kPlayers; ++i)
    EXPECT_GT(acknowledged[i], 0) << "player " << i << " was never acknowledged";
}

RINGSHOT_ON_BOTH_STORES(ServerCrash);
