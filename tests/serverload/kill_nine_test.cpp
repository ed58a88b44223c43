// The real server SIGKILLed under write load at random moments, thirty times over one store.
// Several players each post a statistic and write one of their own documents, over and over,
// every write carrying the player's next number (1, 2, 3, ...). For each player and each of the
// two records the test keeps the last number sent and the last one acknowledged (answered 200).
// After every kill, with the server down, the SQLite file passes integrity_check; after every
// restart each record holds a number n with
//     acknowledged <= n <= sent
// so nothing acknowledged is lost (the numbers only grow, so "at least as new" is ">=") and
// nothing appears that was never sent. The next round carries on from n.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backend/sqlite/sqlite_db.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ringshot::testing;
using nlohmann::json;

constexpr int kPlayers = 3;
constexpr int kKills = 30;
constexpr auto kMostLoadBeforeKill = std::chrono::milliseconds(120);

struct Record {
  std::int64_t sent = 0;
  std::int64_t acknowledged = 0;
};

struct Player {
  std::string device, id, ticket;
  Record statistic, document;
};

std::string IntegrityOf(const std::filesystem::path& file) {
  ringshot::services::SqliteDb db(file.string());
  if (!db.Ok()) return db.OpenError();
  ringshot::services::SqliteDb::Statement check(db, "PRAGMA integrity_check");
  return check.Step() ? check.Text(0) : db.LastError();
}

json SaveRead(const Player& p) { return {{"collection", "Saves"}, {"id", "slot_" + p.id}}; }

// The number each record holds now (0 for one never stored), or a reason it could not be read.
struct Stored {
  std::int64_t statistic = 0, document = 0;
  std::string error;
};

Stored ReadBack(HttpClient& c, const Player& p) {
  Stored s;
  auto rank = c.Post("/v1/backend/GetPlayerRank",
                     {{"statisticName", "Trophies"}, {"playerId", p.id}}, p.ticket);
  if (rank.status == 200) {
    s.statistic = rank.Json()["result"]["statValue"].get<std::int64_t>();
  } else if (!(rank.status == 404 && rank.Json()["error"]["name"] == "NotRanked")) {
    s.error = "rank answered " + std::to_string(rank.status) + " " + rank.body + rank.error;
    return s;
  }
  auto doc = c.Post("/v1/documents/read", SaveRead(p), p.ticket);
  if (doc.status != 200) {
    s.error = "document read answered " + std::to_string(doc.status) + " " + doc.body + doc.error;
    return s;
  }
  auto j = doc.Json();
  if (j["exists"].get<bool>()) {
    const auto& fields = j["fields"];
    if (!fields.contains("n") || !fields["n"].is_number_integer() ||
        fields["note"] != "slot of " + p.id) {
      s.error = "document holds " + fields.dump();
      return s;
    }
    s.document = fields["n"].get<std::int64_t>();
  }
  return s;
}

// One player's load until a write is refused or fails (the server is gone): each number posted
// as the statistic, then written as the document.
void Write(unsigned short port, Player& p, std::atomic<int>& acknowledged, std::mutex& m,
           std::condition_variable& changed) {
  HttpClient c("127.0.0.1", port, std::chrono::seconds(5));
  auto acked = [&](Record& r, std::int64_t n) {
    r.acknowledged = n;
    {
      std::lock_guard lock(m);
      ++acknowledged;
    }
    changed.notify_all();
  };
  for (;;) {
    const std::int64_t n = p.statistic.sent + 1;
    p.statistic.sent = n;  // counted as sent before it can be answered
    auto posted =
        c.Post("/v1/backend/UpdatePlayerStatistics",
               {{"statistics", {{{"statisticName", "Trophies"}, {"value", n}}}}}, p.ticket);
    if (posted.status != 200) return;
    acked(p.statistic, n);

    p.document.sent = n;
    json write = SaveRead(p);
    write["mode"] = "Set";
    write["fields"] = {{"n", n}, {"note", "slot of " + p.id}};
    auto written = c.Post("/v1/documents/write", write, p.ticket);
    if (written.status != 200) return;
    acked(p.document, n);
  }
}

void ExpectBetween(const Record& r, std::int64_t stored, const char* what, int round, int player) {
  EXPECT_GE(stored, r.acknowledged)
      << what << " of player " << player << " lost after kill " << round;
  EXPECT_LE(stored, r.sent) << what << " of player " << player << " never sent, after kill "
                            << round;
}

TEST(ServerKillNine, AcknowledgedStatisticsAndDocumentsSurviveEveryKill) {
  TempDir dir("server-kill");
  std::mt19937 rng(std::random_device{}());
  std::vector<Player> players(kPlayers);
  for (int i = 0; i < kPlayers; ++i) players[i].device = "kill-nine-" + std::to_string(i);
  int acknowledgedInAll = 0;

  for (int round = 0; round <= kKills; ++round) {
    ServerProcess server(dir.Path());
    ASSERT_NE(server.Port(), 0) << "start " << round << ": " << server.Log();
    HttpClient c("127.0.0.1", server.Port());
    for (auto& p : players) {
      auto in = c.Post("/v1/backend/LoginWithDevice",
                       {{"titleId", "ringshot"}, {"deviceId", p.device}, {"createAccount", true}});
      ASSERT_EQ(in.status, 200) << in.body << in.error;
      p.ticket = in.Json()["sessionTicket"];
      const std::string id = in.Json()["result"]["playerId"];
      ASSERT_TRUE(p.id.empty() || p.id == id)
          << "the device's account changed after kill " << round;
      p.id = id;
    }
    for (int i = 0; i < kPlayers; ++i) {
      auto& p = players[static_cast<std::size_t>(i)];
      auto stored = ReadBack(c, p);
      ASSERT_EQ(stored.error, "") << "after kill " << round;
      ExpectBetween(p.statistic, stored.statistic, "statistic", round, i);
      ExpectBetween(p.document, stored.document, "document", round, i);
      p.statistic = {stored.statistic, stored.statistic};
      p.document = {stored.document, stored.document};
    }
    if (round == kKills) break;

    // Load, and the kill at a random moment once the load is under way (a first write answered).
    std::atomic<int> acknowledged{0};
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::thread> writers;
    for (auto& p : players) {
      writers.emplace_back([&, port = server.Port()] { Write(port, p, acknowledged, m, changed); });
    }
    {
      std::unique_lock lock(m);
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return acknowledged > 0; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::uniform_int_distribution<int>(0, static_cast<int>(kMostLoadBeforeKill.count()))(rng)));
    server.Signal(SIGKILL);
    auto status = server.Wait(std::chrono::seconds(10));
    for (auto& t : writers) t.join();
    ASSERT_TRUE(status.has_value()) << "round " << round;
    ASSERT_EQ(*status, 128 + SIGKILL) << "round " << round;
    EXPECT_GT(acknowledged.load(), 0) << "no write was answered before kill " << round;
    acknowledgedInAll += acknowledged;
    ASSERT_EQ(IntegrityOf(dir.Path() / "world.db"), "ok") << "after kill " << round;
  }
  EXPECT_GT(acknowledgedInAll, kKills);
}

}  // namespace
