// The server's options: each bad one is named with status 2 before anything is made, a store
// or address that cannot be used is status 1, and a store address's password is never echoed.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

using namespace ringshot::testing;

TEST(ServerOptions, BadOptionsAndUnusableStoresAreRefusedClearly) {
  TempDir dir("server-options");
  std::ofstream(dir.File("bad-seed.json")) << "{\"Catalog\": [";
  std::ofstream(dir.File("deep-seed.json"))
      << "{\"Catalog\": {\"item\": {\"x\": " << std::string(200000, '[') << std::string(200000, ']')
      << "}}}";
  ServerProcess taken(dir.Dir("taken"));
  ASSERT_NE(taken.Port(), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      // Nothing listens on port 1: the store cannot be opened, and its password is never shown.
      {{"--store", "postgresql://admin:hunter2@127.0.0.1:1/world"},
       1,
       "cannot open the PostgreSQL store"},
      {{"--store", "world.db"}, 2, "sqlite:PATH"},
      {{"--listen", "localhost"}, 2, "--listen takes ADDR:PORT"},
      {{"--listen", "127.0.0.1:70000"}, 2, "--listen takes ADDR:PORT"},
      {{"--listen", "example.org:80"}, 1, "not an IP address"},
      {{"--listen", "127.0.0.1:" + std::to_string(taken.Port())}, 1, "cannot listen"},
      {{"--session-idle-timeout", "0"}, 2, "at least 1 second"},
      {{"--session-max-age", "0"}, 2, "--session-max-age must be at least 1 second"},
      {{"--avatar-host", "http://pics.example.com"}, 2, "--avatar-host takes HOST or HOST:PORT"},
      {{"--avatar-host", "me@pics.example.com"}, 2, "--avatar-host takes HOST or HOST:PORT"},
      {{"--max-player-documents", "-1"}, 2, "--max-player-documents must be 0 or more"},
      {{"--max-player-bytes", "lots"}, 2, "--max-player-bytes"},
      {{"--threads", "many"}, 2, "--threads"},
      {{"--seed", dir.File("missing.json")}, 2, "cannot read"},
      {{"--seed", dir.File("bad-seed.json")}, 1, "bad-seed.json: not valid JSON"},
      {{"--bogus"}, 2, "--bogus"},
      {{"--store", "mysql://admin:hunter2@db/world"}, 2, "\"mysql\" store is not supported"},
      // A PostgreSQL world keeps its social accounts in the database, not in a file.
      {{"--store", "postgresql://admin:hunter2@127.0.0.1:1/world", "--identity-file",
        dir.File("identity.db")},
       2,
       "--identity-file is for SQLite worlds"},
      // Refused by the depth bound, not by a stack overflow while the file is read.
      {{"--seed", dir.File("deep-seed.json")}, 1, "Catalog/item: nesting is deeper than"},
  };
  int n = 0;
  for (const auto& k : cases) {
    ServerProcess server(dir.Dir("case" + std::to_string(n++)), k.args);
    EXPECT_EQ(server.Port(), 0) << k.says;
    auto status = server.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << k.says;
    EXPECT_EQ(*status, k.status) << k.says << ": " << server.Log();
    EXPECT_NE(server.Log().find(k.says), std::string::npos) << server.Log();
    EXPECT_EQ(server.Log().find("hunter2"), std::string::npos);
  }
  // A seed that cannot be read leaves no store behind, so the next start seeds it properly.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "case9" / "world.db"));
  ServerProcess help(dir.Dir("help"), {"--help"});
  EXPECT_EQ(help.Wait(std::chrono::seconds(20)), 0);
}
