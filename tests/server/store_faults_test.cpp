// The SQLite store's file under faults an operator meets: a first start cut short, a second
// server on the same folder, the file deleted under a running server, and a full disk.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "backend/sqlite/sqlite_document_engine.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

using namespace ringshot;
using namespace ringshot::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string SignIn(HttpClient& c, const std::string& device, std::string* playerId = nullptr) {
  auto a = c.Post("/v1/backend/LoginWithDevice",
                  {{"titleId", "ringshot"}, {"deviceId", device}, {"createAccount", true}});
  EXPECT_EQ(a.status, 200) << a.body << a.error;
  auto j = a.Json();
  if (!j.is_object() || !j.contains("sessionTicket")) return {};
  if (playerId) *playerId = j["result"]["playerId"].get<std::string>();
  return j["sessionTicket"].get<std::string>();
}

json Read(HttpClient& c, const std::string& ticket, const std::string& collection,
          const std::string& id) {
  auto r = c.Post("/v1/documents/read", {{"collection", collection}, {"id", id}}, ticket);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.Json();
}

HttpAnswer WriteRecord(HttpClient& c, const std::string& ticket, const std::string& playerId,
                       json fields) {
  return c.Post("/v1/documents/write",
                {{"collection", "Players"},
                 {"id", "Record_" + playerId},
                 {"fields", std::move(fields)}},
                ticket);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// A kill in the first moments of a first start leaves a store file without the seed's documents
// (here: an empty file, and one holding only another document): the next start writes what is
// missing and changes nothing that is there.
TEST(ServerStore, EveryStartWritesTheSeedDocumentsTheStoreLacks) {
  TempDir dir("server-seed");
  {
    std::ofstream(dir.File("world.db"));  // 0 bytes, as a start killed at once leaves it
    ServerProcess server(dir.Path());
    ASSERT_NE(server.Port(), 0) << server.Log();
    HttpClient c("127.0.0.1", server.Port());
    auto ticket = SignIn(c, "seed-device-1");
    EXPECT_TRUE(Read(c, ticket, "Catalog", "Items")["exists"].get<bool>());
    EXPECT_TRUE(Read(c, ticket, "OurGame", "Games")["exists"].get<bool>());
  }
  TempDir other("server-seed-kept");
  {
    backend::SqliteDocumentEngine engine(other.File("world.db"), 1);
    services::FieldMap mine;
    mine["Balls"] = services::Value(std::string("operator's own"));
    ASSERT_TRUE(engine.Write("Catalog", "Items", mine, services::WriteMode::Set).Ok());
  }
  ServerProcess server(other.Path());
  ASSERT_NE(server.Port(), 0) << server.Log();
  HttpClient c("127.0.0.1", server.Port());
  auto ticket = SignIn(c, "seed-device-2");
  EXPECT_EQ(Read(c, ticket, "Catalog", "Items")["fields"], json({{"Balls", "operator's own"}}));
  auto games = Read(c, ticket, "OurGame", "Games");
  ASSERT_TRUE(games["exists"].get<bool>());
  // Links to the files the game ships are stored as written, for each game to resolve.
  EXPECT_EQ(games["fields"]["Orbit Dash"]["AppImage"], "file://./promo/orbit-dash.png");
}

TEST(ServerStore, ASecondServerOnOneDataFolderIsTurnedAway) {
  TempDir dir("server-twice");
  ServerProcess first(dir.Path());
  ASSERT_NE(first.Port(), 0) << first.Log();
  ServerProcess second(dir.Path());
  EXPECT_EQ(second.Port(), 0);
  EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 1) << second.Log();
  EXPECT_NE(second.Log().find("another ringshot-server is using " + dir.Path().string()),
            std::string::npos)
      << second.Log();
  // The first goes on serving, and once it has stopped the folder is free.
  HttpClient c("127.0.0.1", first.Port());
  EXPECT_EQ(c.Get("/healthz").status, 200);
  first.Signal(SIGTERM);
  ASSERT_EQ(first.Wait(std::chrono::seconds(20)), 0) << first.Log();
  ServerProcess third(dir.Path());
  EXPECT_NE(third.Port(), 0) << third.Log();
}

// Deleted under a running server, the store's file takes nothing more: writes answer 503 (not a
// 200 for data that went nowhere), the health check says so, and the log says it once.
TEST(ServerStore, AStoreFileDeletedWhileServingIsAFailedStore) {
  TempDir dir("server-deleted");
  ServerProcess server(dir.Path());
  ASSERT_NE(server.Port(), 0) << server.Log();
  HttpClient c("127.0.0.1", server.Port());
  std::string player;
  auto ticket = SignIn(c, "deleted-device", &player);
  ASSERT_EQ(WriteRecord(c, ticket, player, {{"Coins", 1}}).status, 200);

  for (const char* file : {"world.db", "world.db-wal", "world.db-shm"})
    fs::remove(dir.Path() / file);
  for (int i = 0; i < 3; ++i) {
    auto written = WriteRecord(c, ticket, player, {{"Coins", 2 + i}});
    EXPECT_EQ(written.status, 503) << written.body;
  }
  auto health = c.Get("/healthz");
  EXPECT_EQ(health.status, 503) << health.body;
  const std::string said = "was removed or replaced while in use";
  std::string log = server.LogWith(said);
  EXPECT_EQ(Count(log, said), 1u) << log;
  EXPECT_FALSE(fs::exists(dir.Path() / "world.db")) << "no new, empty store in its place";
}

// A write that gave up on a store locked elsewhere makes it degraded; once the lock is gone the
// health check says so again by itself, without waiting for a player's write (a balancer that
// keeps players off a degraded instance would otherwise keep it out for ever).
TEST(ServerStore, AStoreDegradedByALockIsHealthyAgainOnceTheLockIsGone) {
  TempDir dir("server-relocked");
  ServerProcess server(dir.Path());
  ASSERT_NE(server.Port(), 0) << server.Log();
  HttpClient c("127.0.0.1", server.Port(), std::chrono::seconds(60));
  std::string player;
  auto ticket = SignIn(c, "relocked-device", &player);
  sqlite3* lite = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("world.db").c_str(), &lite), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(lite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto failed = WriteRecord(c, ticket, player, {{"Coins", 1}});
  EXPECT_EQ(failed.status, 503) << failed.body << failed.error;
  EXPECT_EQ(c.Get("/healthz").status, 503);
  sqlite3_exec(lite, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(lite);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while ((status = c.Get("/healthz").status) != 200 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200) << server.Log();
  EXPECT_NE(c.Get("/metrics").body.find("\nringshot_store_degraded 0\n"), std::string::npos);
}

// On a full disk a write fails with the disk's own reason.
TEST(ServerStore, AFullDiskIsNamedAsTheCause) {
  TempDir dir("server-full");
  fs::path mountPoint = dir.Dir("small");
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=3m") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); this test needs root";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  std::string log;
  {
    ServerProcess server(mountPoint);
    ASSERT_NE(server.Port(), 0) << server.Log();
    HttpClient c("127.0.0.1", server.Port());
    std::string player;
    auto ticket = SignIn(c, "full-device", &player);
    ASSERT_EQ(WriteRecord(c, ticket, player, {{"Coins", 1}}).status, 200);
    {
      // Everything the disk has left, taken by another file.
      std::ofstream filler(mountPoint / "filler", std::ios::binary);
      std::string block(64 * 1024, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
      std::string byte(1, 'x');
      std::ofstream last(mountPoint / "filler2", std::ios::binary);
      while (last.write(byte.data(), 1) && last.flush()) {
      }
    }
    const std::string big(60 * 1024, 'y');
    bool refused = false;
    for (int i = 0; i < 20 && !refused; ++i) {
      auto written =
          WriteRecord(c, ticket, player, {{"Coins", 2 + i}, {"Note", big + std::to_string(i)}});
      if (written.status == 200) continue;
      refused = true;
      EXPECT_EQ(written.status, 503) << written.body;
      EXPECT_NE(written.body.find("full"), std::string::npos) << written.body;
      EXPECT_EQ(written.body.find("cannot rollback"), std::string::npos) << written.body;
    }
    EXPECT_TRUE(refused) << "a full disk took every write";
    auto stats =
        c.Post("/v1/backend/UpdatePlayerStatistics",
               {{"statistics", json::array({{{"statisticName", "Trophies"}, {"value", 7}}})}},
               ticket);
    if (stats.status != 200) {
      EXPECT_EQ(stats.body.find("cannot rollback"), std::string::npos) << stats.body;
    }
    log = server.Log();
  }
  EXPECT_EQ(log.find("cannot rollback"), std::string::npos) << log;
}
