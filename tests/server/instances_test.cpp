// Two server instances on one PostgreSQL world: posts through either are ranked the same by both a
// moment later, tickets and auth tokens from one work on the other, and killing one loses nothing
// it acknowledged while the other keeps serving.
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "server_fixture.h"
#include "tests/support/propagation_bound.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

constexpr auto kAgreeWithin = kPropagationBound;

json Rank(HttpClient& c, const std::string& ticket, const std::string& playerId) {
  auto a = c.Post("/v1/backend/GetPlayerRank",
                  {{"statisticName", "Trophies"}, {"playerId", playerId}}, ticket);
  return a.status == 200 ? a.Json()["result"] : json();
}

// Polls until both instances give the player the same place with `value`, at most kAgreeWithin.
bool BothRank(HttpClient& a, HttpClient& b, const std::string& ticket, const std::string& playerId,
              int value) {
  const auto deadline = std::chrono::steady_clock::now() + kAgreeWithin;
  for (;;) {
    json ra = Rank(a, ticket, playerId), rb = Rank(b, ticket, playerId);
    if (ra.is_object() && ra == rb && ra["statValue"] == value) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

TEST(ServerInstances, ShareOneWorldAndSurviveEachOthersDeath) {
  const std::string url = FreshDatabaseUrl();
  ASSERT_FALSE(url.empty());
  TempDir dir("instances");
  // One data folder for both: the identity provider's accounts and key are the same for both.
  std::vector<std::unique_ptr<ServerProcess>> servers;
  for (int i = 0; i < 2; ++i) {
    servers.push_back(
        std::make_unique<ServerProcess>(dir.Path(), std::vector<std::string>{"--store", url}));
    ASSERT_NE(servers.back()->Port(), 0) << servers.back()->Log();
  }
  auto port = [&](int i) { return servers[i]->Port(); };

  constexpr int kClients = 50, kPosts = 4;
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::pair<std::string, int>> acknowledged(kClients);  // player, last value
  std::vector<std::string> tickets(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      HttpClient mine("127.0.0.1", port(i % 2)), other("127.0.0.1", port(1 - i % 2));
      auto in =
          mine.Post("/v1/backend/LoginWithDevice", {{"titleId", "ringshot"},
                                                    {"deviceId", "spread-" + std::to_string(i)},
                                                    {"createAccount", true}});
      if (in.status != 200) {
        std::lock_guard lock(mutex);
        failures.push_back("sign-in " + std::to_string(i) + ": " + in.body);
        return;
      }
      const std::string ticket = in.Json()["sessionTicket"],
                        player = in.Json()["result"]["playerId"];
      tickets[i] = ticket;
      for (int n = 1; n <= kPosts; ++n) {
        const int value = i * 10 + n;
        auto post = mine.Post("/v1/backend/UpdatePlayerStatistics",
                              {{"statistics", {{{"statisticName", "Trophies"}, {"value", value}}}}},
                              ticket);
        if (post.status != 200) {
          std::lock_guard lock(mutex);
          failures.push_back("post " + std::to_string(i) + ": " + post.body);
          return;
        }
        acknowledged[i] = {player, value};
        // The ticket from one instance works on the other, which ranks the post as this one does.
        if (!BothRank(mine, other, ticket, player, value)) {
          std::lock_guard lock(mutex);
          failures.push_back("player " + std::to_string(i) + " value " + std::to_string(value) +
                             " not ranked alike within " + std::to_string(kAgreeWithin.count()) +
                             " ms: " + Rank(mine, ticket, player).dump() + " / " +
                             Rank(other, ticket, player).dump());
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  ASSERT_TRUE(failures.empty()) << failures.front() << " (" << failures.size() << " in all)";

  // The top page served by each (through its page cache) is the same.
  HttpClient a("127.0.0.1", port(0)), b("127.0.0.1", port(1));
  json board = {{"statisticName", "Trophies"}, {"maxResultsCount", 100}};
  auto pageA =
      a.Post("/v1/backend/GetLeaderboard", board, tickets[0]).Json()["result"]["leaderboard"];
  auto pageB =
      b.Post("/v1/backend/GetLeaderboard", board, tickets[1]).Json()["result"]["leaderboard"];
  ASSERT_EQ(pageA.size(), static_cast<std::size_t>(kClients));
  EXPECT_EQ(pageA, pageB);
  // A page instance 1 has served (and keeps) gives way to a post through instance 0.
  ASSERT_EQ(a.Post("/v1/backend/UpdatePlayerStatistics",
                   {{"statistics", {{{"statisticName", "Trophies"}, {"value", 100000}}}}},
                   tickets[0])
                .status,
            200);
  acknowledged[0].second = 100000;
  const auto deadline = std::chrono::steady_clock::now() + kAgreeWithin;
  json top;
  do {
    top =
        b.Post("/v1/backend/GetLeaderboard", board, tickets[1]).Json()["result"]["leaderboard"][0];
  } while (top["statValue"] != 100000 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(top["statValue"], 100000) << "instance 1 still serves its old page";
  pageB = b.Post("/v1/backend/GetLeaderboard", board, tickets[1]).Json()["result"]["leaderboard"];

  // An auth token made on one instance is accepted by the other.
  auto auth = a.Post("/v1/auth/signInAnonymously", json::object()).Json();
  auto user = b.Post("/v1/auth/currentUser", json::object(), auth.value("authToken", ""));
  EXPECT_EQ(user.status, 200) << user.body;
  EXPECT_EQ(user.Json()["user"]["userId"], auth["user"]["userId"]);

  // Instance 0 dies under no warning; instance 1 keeps serving, with everything acknowledged.
  servers[0]->Signal(SIGKILL);
  ASSERT_TRUE(servers[0]->Wait(std::chrono::seconds(10)).has_value());
  EXPECT_EQ(b.Get("/healthz").status, 200);
  auto after = b.Post("/v1/backend/GetLeaderboard", board, tickets[1]);
  ASSERT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(after.Json()["result"]["leaderboard"], pageB);
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(Rank(b, tickets[1], acknowledged[i].first)["statValue"], acknowledged[i].second) << i;
  }
}

// Instances on separate machines (here: separate data folders) share the social accounts, their
// passwords and the signing key through the database, not through a file.
TEST(ServerInstances, SeparateFoldersShareTheSocialAccountsTheirPasswordsAndTheKey) {
  const std::string url = FreshDatabaseUrl();
  ASSERT_FALSE(url.empty());
  TempDir one("instance-one"), two("instance-two");
  ServerProcess a(one.Path(), {"--store", url}), b(two.Path(), {"--store", url});
  ASSERT_NE(a.Port(), 0) << a.Log();
  ASSERT_NE(b.Port(), 0) << b.Log();
  HttpClient ca("127.0.0.1", a.Port()), cb("127.0.0.1", b.Port());
  auto made = ca.Post("/v1/social/signIn", {{"name", "Zoe"}, {"password", "zoe-password"}});
  ASSERT_EQ(made.status, 200) << made.body;
  auto there = cb.Post("/v1/social/signIn", {{"name", "zoe"}, {"password", "zoe-password"}});
  ASSERT_EQ(there.status, 200) << there.body;
  EXPECT_EQ(there.Json()["userId"], made.Json()["userId"]);
  EXPECT_EQ(cb.Post("/v1/social/signIn", {{"name", "Zoe"}, {"password", "not-zoes-one"}}).status,
            401);
  // A token one instance signed is good on the other.
  auto login =
      cb.Post("/v1/backend/LoginWithFacebook", {{"titleId", "ringshot"},
                                                {"accessToken", made.Json()["accessToken"]},
                                                {"createAccount", true}});
  EXPECT_EQ(login.status, 200) << login.body;
  auto profile = cb.Post("/v1/social/profile",
                         {{"accessToken", made.Json()["accessToken"]}, {"userId", "me"}});
  EXPECT_EQ(profile.Json()["name"], "Zoe") << profile.body;
  // No identity file was made in either folder.
  EXPECT_FALSE(std::filesystem::exists(one.Path() / "identity.db"));
  EXPECT_FALSE(std::filesystem::exists(two.Path() / "identity.db"));
}
