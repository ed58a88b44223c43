// `ringshot-server migrate`: a world played on SQLite moves onto PostgreSQL with a progress bar and
// verified counts, a second run changes nothing, a server on the moved world has everything, and a
// target that cannot be reached fails clearly without showing the address's password.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

struct Run {
  int status = -1;
  std::string output;
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

Run Migrate(const std::string& from, const std::string& to) {
  std::string command = std::string(RINGSHOT_SERVER_BINARY) + " migrate --from " + Quoted(from) +
                        " --to " + Quoted(to) + " 2>&1";
  Run run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(MigrateCommand, MovesAWorldOntoPostgresAndCanRunAgain) {
  TempDir dir("migrate");
  std::vector<std::string> players;
  std::string socialId, socialToken;
  {
    ServerProcess server(dir.Path());
    ASSERT_NE(server.Port(), 0) << server.Log();
    HttpClient c("127.0.0.1", server.Port());
    for (int i = 0; i < 3; ++i) {
      auto in = c.Post("/v1/backend/LoginWithDevice", {{"titleId", "ringshot"},
                                                       {"deviceId", "old-" + std::to_string(i)},
                                                       {"createAccount", true}});
      ASSERT_EQ(in.status, 200) << in.body;
      const std::string ticket = in.Json()["sessionTicket"];
      players.push_back(in.Json()["result"]["playerId"]);
      ASSERT_EQ(c.Post("/v1/backend/UpdatePlayerStatistics",
                       {{"statistics", {{{"statisticName", "Trophies"}, {"value", 100 + i}}}}},
                       ticket)
                    .status,
                200);
    }
    auto social = c.Post("/v1/social/signIn", {{"name", "Ann"}, {"password", "ann-password"}});
    ASSERT_EQ(social.status, 200) << social.body;
    socialId = social.Json()["userId"];
    socialToken = social.Json()["accessToken"];
    server.Signal(SIGTERM);
    ASSERT_EQ(server.Wait(std::chrono::seconds(20)), 0) << server.Log();
  }
  const std::string url = FreshDatabaseUrl();
  ASSERT_FALSE(url.empty());
  const std::string from = "sqlite:" + (dir.Path() / "world.db").string();

  auto first = Migrate(from, url);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("statistics: 100% (3/3 rows)"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("moved and verified"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find(
                "players: 3 in the source, 3 copied, 0 already there, 3 in the target"),
            std::string::npos)
      << first.output;

  auto again = Migrate(from, url);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find(
                "players: 3 in the source, 0 copied, 3 already there, 3 in the target"),
            std::string::npos)
      << again.output;

  // A server on the moved world ranks the old players as before.
  ServerProcess moved(dir.Path(), {"--store", url});
  ASSERT_NE(moved.Port(), 0) << moved.Log();
  HttpClient c("127.0.0.1", moved.Port());
  auto in = c.Post("/v1/backend/LoginWithDevice", {{"titleId", "ringshot"}, {"deviceId", "old-0"}});
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(in.Json()["result"]["playerId"], players[0]);
  auto rank =
      c.Post("/v1/backend/GetPlayerRank", {{"statisticName", "Trophies"}, {"playerId", players[2]}},
             in.Json()["sessionTicket"]);
  EXPECT_EQ(rank.Json()["result"]["position"], 0) << rank.body;
  EXPECT_EQ(rank.Json()["result"]["statValue"], 102);
  // The social accounts moved with their passwords and the key that signed their tokens.
  EXPECT_NE(first.output.find("identity_accounts: 1 in the source, 1 copied"), std::string::npos)
      << first.output;
  auto ann = c.Post("/v1/social/signIn", {{"name", "Ann"}, {"password", "ann-password"}});
  ASSERT_EQ(ann.status, 200) << ann.body;
  EXPECT_EQ(ann.Json()["userId"], socialId);
  EXPECT_EQ(c.Post("/v1/social/signIn", {{"name", "Ann"}, {"password", "someone-else"}}).status,
            401);
  EXPECT_EQ(
      c.Post("/v1/social/profile", {{"accessToken", socialToken}, {"userId", "me"}}).Json()["name"],
      "Ann");
}

TEST(MigrateCommand, FailsClearlyWithoutShowingThePassword) {
  TempDir dir("migrate-bad");
  {
    ServerProcess server(dir.Path());
    ASSERT_NE(server.Port(), 0) << server.Log();
    server.Signal(SIGTERM);
    ASSERT_EQ(server.Wait(std::chrono::seconds(20)), 0);
  }
  const std::string from = "sqlite:" + (dir.Path() / "world.db").string();
  // Port 1 on loopback: nothing listens there.
  auto unreachable =
      Migrate(from, "postgresql://ringshot:Sekret-Pw@127.0.0.1:1/world?connect_timeout=2");
  EXPECT_EQ(unreachable.status, 1) << unreachable.output;
  EXPECT_NE(unreachable.output.find("cannot"), std::string::npos) << unreachable.output;
  EXPECT_EQ(unreachable.output.find("Sekret-Pw"), std::string::npos) << unreachable.output;

  auto missing =
      Migrate("sqlite:" + (dir.Path() / "none.db").string(), "postgresql://ringshot@127.0.0.1:1/x");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_NE(missing.output.find("no world at"), std::string::npos) << missing.output;
  EXPECT_EQ(Migrate(from, "mysql://x").status, 1);
}

// A migrate command missing an option points at the migrate command's own help, which lists
// --from and --to (the server's help does not).
TEST(MigrateCommand, AMissingOptionPointsToMigrateHelp) {
  for (const char* args : {" migrate --from sqlite:/nowhere/world.db",
                           " migrate --to postgresql://x@127.0.0.1:1/y", " migrate"}) {
    SCOPED_TRACE(args);
    std::string command = std::string(RINGSHOT_SERVER_BINARY) + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = ::pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << output;
    EXPECT_NE(output.find("is required"), std::string::npos) << output;
    EXPECT_NE(output.find("ringshot-server migrate --help"), std::string::npos) << output;
  }
  auto help = ::popen((std::string(RINGSHOT_SERVER_BINARY) + " migrate --help").c_str(), "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, help)) text.append(buffer, n);
  EXPECT_EQ(::pclose(help), 0);
  EXPECT_NE(text.find("--from"), std::string::npos) << text;
  EXPECT_NE(text.find("--to"), std::string::npos) << text;
}
