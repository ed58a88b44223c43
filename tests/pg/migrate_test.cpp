// Moving a world from its SQLite files onto PostgreSQL, and moving it again.
#include "server/pg/migrate.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backend/sqlite/identity_provider.h"
#include "backend/sqlite/sqlite_auth_engine.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "backend/sqlite/sqlite_db.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "server/pg/pg_auth_engine.h"
#include "server/pg/pg_backend_engine.h"
#include "server/pg/pg_document_engine.h"
#include "server/pg/pg_identity_store.h"
#include "tests/pg/pg_environment.h"
#include "tests/support/fake_social.h"

namespace ringshot::server::pg {
namespace {
using namespace services;
using namespace ::ringshot::backend;

// Builds worlds in SQLite files, moves them to a fresh PostgreSQL database with MigrateWorld, and
// reads them back through the PostgreSQL engines. Order lists a board's player ids from the top,
// so a board can be compared before and after the move, ties included. Other tests bring in an
// identity file without passwords and feed the migration a broken source and an unreachable
// target.
std::vector<std::string> Order(BackendEngine& backend, const std::string& statistic) {
  std::vector<std::string> ids;
  auto board = backend.Leaderboard({statistic, 0, 100});
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed read is
  // reported and yields an empty list.
  EXPECT_TRUE(board.Ok()) << board.error.Report();
  if (board.Ok()) {
    for (const auto& row : board.result->leaderboard) ids.push_back(row.playerId);
  }
  return ids;
}

// Fills all the SQLite engines, records what they answer, migrates, and asks the PostgreSQL
// engines the same questions. A second run over the same files must then copy nothing.
TEST(MigrateWorld, MovesEverythingKeepsTheBoardsAndCanRunAgain) {
  testing::TempDir dir("migrate");
  auto social = std::make_shared<testing::FakeSocial>();
  social->AddToken("tok", "fb-1", "Ann");
  // The explicit length of 19 keeps the zero byte and the text behind it; without it the string
  // would stop after 13 characters. Quotes, a slash and a zero byte in an id must all survive the
  // move.
  const std::string odd = std::string("id \"with\"/odd\0bytes", 19);
  SqliteWorld world{dir.File("store.sqlite"), dir.File("backend.sqlite")};
  std::vector<std::string> trophies, fastShot;
  std::string annId, authUser;
  {
    // The engines live in this inner scope, so the SQLite files are closed before the migration
    // reads them.
    SqliteDocumentEngine documents(world.documentsFile, 1);
    ASSERT_TRUE(documents.Write("Catalog", "Items", {{"price", 5}}, WriteMode::Set).Ok());
    ASSERT_TRUE(documents.Write("PlayerId", odd, {{"coins", 7}}, WriteMode::Set).Ok());
    SqliteBackendEngine backend(world.backendFile, {}, social, social);
    std::vector<SignIn> players;
    // Integer division makes the pairs: i from 0 to 4 gives Trophies 0, 0, 10, 10, 20, while
    // FastShot runs 100 down to 96 with no ties.
    for (int i = 0; i < 5; ++i) {
      players.push_back(
          *backend.LoginWithDevice({"T", "device-" + std::to_string(i), true, {}}).result);
      // Two pairs of equal values: their order is who reached them first.
      ASSERT_TRUE(backend
                      .UpdatePlayerStatistics(players.back().sessionTicket,
                                              {{"Trophies", 10 * (i / 2)}, {"FastShot", 100 - i}})
                      .Ok());
    }
    // Player 1, signed in as device-1, becomes Ann: the same account now has a device and a
    // Facebook sign-in, and both must lead to it after the move.
    ASSERT_TRUE(backend.LinkFacebook(players[1].sessionTicket, {"tok", false}).Ok());
    ASSERT_TRUE(backend.UpdateDisplayName(players[1].sessionTicket, "Ann").Ok());
    annId = players[1].result.playerId;
    // Taken while the SQLite backend is still open, as the reference for the moved boards.
    trophies = Order(backend, "Trophies");
    fastShot = Order(backend, "FastShot");
    // The auth engine shares the backend's file, so the two source files cover three engines.
    SqliteAuthEngine auth(world.backendFile, social);
    authUser = auth.CreateAnonymous().value->userId;
    ASSERT_TRUE(auth.Link(authUser, {kFacebookProvider, "tok"}).value);
  }

  const std::string url = testing::FreshDatabaseUrl();
  ASSERT_FALSE(url.empty());
  std::vector<MigrationProgress> seen;
  auto first = MigrateWorld(world, url, [&](const MigrationProgress& p) { seen.push_back(p); });
  ASSERT_TRUE(first.Ok()) << first.error;
  ASSERT_FALSE(seen.empty());
  // Progress must end on the last table with all its rows done, not merely be reported at some
  // point.
  EXPECT_EQ(seen.back().table, "auth_links");
  EXPECT_EQ(seen.back().done, seen.back().total);
  // The database starts empty, so each table's copied rows and its final row count must both equal
  // the source's count.
  for (const auto& t : first.tables) {
    EXPECT_EQ(t.copied, t.source) << t.name;
    EXPECT_EQ(t.target, t.source) << t.name;
  }

  PgDocumentEngine documents(url);
  EXPECT_EQ(documents.Read("PlayerId", odd).fields->at("coins"), Value(7));
  EXPECT_EQ(documents.Read("Catalog", "Items").fields->at("price"), Value(5));
  PgBackendEngine backend(url, {}, social, social);
  // Comparing the full id lists also checks the ties: had the move lost who reached a value first,
  // device-2 and device-3 could change places at 10.
  EXPECT_EQ(Order(backend, "Trophies"), trophies);
  EXPECT_EQ(Order(backend, "FastShot"), fastShot);
  auto rank = backend.PlayerRank("Trophies", annId);
  ASSERT_TRUE(rank.Ok()) << rank.error.Report();
  // Positions count from 0. Trophies run device-4 with 20, device-2 and device-3 with 10, then
  // device-0 and Ann's device-1 with 0, which puts Ann at 4.
  EXPECT_EQ(rank.result->position, 4) << "0 reached first by device-0, so Ann's 0 ranks last";
  // The third value is false here where the setup loop passed true, and the sign-in must still
  // succeed.
  auto device = backend.LoginWithDevice({"T", "device-3", false, {}});
  ASSERT_TRUE(device.Ok()) << "the device's sign-in moved with it";
  // The same token must lead to the account that was linked before the move, with its display name
  // intact.
  auto facebook = backend.LoginWithFacebook({"T", "tok", false, {false, true}});
  ASSERT_TRUE(facebook.Ok());
  EXPECT_EQ(facebook.result->result.playerId, annId);
  EXPECT_EQ(facebook.result->result.accountInfo->displayName, "Ann");
  PgAuthEngine auth(url, social);
  EXPECT_EQ(auth.Find(authUser).value->providers, std::vector<std::string>{"facebook.com"});

  // A new post after the move ranks after the moved equal values, and a second run changes nothing.
  ASSERT_TRUE(
      backend.UpdatePlayerStatistics(device.result->sessionTicket, {{"Trophies", 10}}).Ok());
  // The source files still hold every row, so this run meets each one already in the target: it
  // counts as present and is not copied again.
  auto again = MigrateWorld(world, url);
  ASSERT_TRUE(again.Ok()) << again.error;
  for (const auto& t : again.tables) {
    EXPECT_EQ(t.copied, 0) << t.name;
    EXPECT_EQ(t.present, t.source) << t.name;
  }
  EXPECT_EQ(backend.PlayerRank("Trophies", device.result->result.playerId).result->statValue, 10)
      << "what players did since is kept";
}

// An identity file from before passwords (a PostgreSQL world's old `identity.db`) moves in with
// its key and accounts; each account then takes the password of its next sign-in, on any instance.
TEST(MigrateWorld, AnOldIdentityFileMovesInAndItsAccountsTakeTheirFirstPassword) {
  testing::TempDir dir("migrate-identity");
  const std::string file = dir.File("identity.db");
  {
    SqliteDb old(file);
    // Written by hand because the table must have the old shape, with no password column. The key
    // row is limited to id 1, and name_key holds the lower-case form that keeps names unique.
    ASSERT_TRUE(old.ExecWaiting(
        "CREATE TABLE identity_keys (id INTEGER PRIMARY KEY CHECK (id = 1), secret TEXT NOT NULL);"
        "INSERT INTO identity_keys VALUES (1, 'an old signing key');"
        "CREATE TABLE identity_accounts (user_id TEXT PRIMARY KEY, name TEXT NOT NULL,"
        " name_key TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL) WITHOUT ROWID;"
        "INSERT INTO identity_accounts VALUES ('1000000000000007', 'Old Timer', 'old timer', 1);"));
  }
  const std::string url = testing::FreshDatabaseUrl();
  ASSERT_FALSE(url.empty());
  // One file serves as both sources, so the identity tables have to be found in a file that holds
  // nothing else.
  auto moved = MigrateWorld({file, file}, url);
  ASSERT_TRUE(moved.Ok()) << moved.error;
  IdentityProviderOptions options;
  options.hashOps = 1;
  options.hashMemory = 8192;
  // Two providers on one database play two server instances. They share no memory, so whatever one
  // learns from the other has passed through the store.
  IdentityProvider one(MakePgIdentityStore(url), options), two(MakePgIdentityStore(url), options);
  ASSERT_TRUE(one.Ok()) << one.OpenError();
  ASSERT_TRUE(two.Ok()) << two.OpenError();
  // The account has no password yet, so this sign-in sets it. The lower-case name still finds Old
  // Timer, and the old user id is kept.
  auto first = one.SignIn("old timer", "first password");
  ASSERT_TRUE(first.error.empty()) << first.error;
  EXPECT_EQ(first.userId, "1000000000000007");
  // The second instance already refuses a different password, which shows that the first one was
  // stored in the database and is not up for setting again.
  EXPECT_EQ(two.SignIn("Old Timer", "another password").refusal,
            platform::SignInRefusal::WrongPassword);
  EXPECT_EQ(two.SignIn("Old Timer", "first password").userId, "1000000000000007");
  // Both sign with the one key in the database: a token of one is good on the other.
  EXPECT_TRUE(two.Verify(first.accessToken).has_value());
}

TEST(MigrateWorld, AnUnreadableSourceOrTargetIsAClearError) {
  testing::TempDir dir("migrate-bad");
  {
    // The stream closes at the end of this scope, so the junk is on disk before the migration
    // opens the file.
    std::ofstream junk(dir.File("backend.sqlite"));
    junk << "this is not a database";
  }
  // The target here is a working database, so the error has to come from the source.
  auto bad = MigrateWorld({"", dir.File("backend.sqlite")}, testing::FreshDatabaseUrl());
  EXPECT_FALSE(bad.Ok());
  EXPECT_FALSE(bad.error.empty());
  // No source is named, so it is the target that fails. The connect timeout limits how long the
  // test can wait for it, and the message must say that the world could not be moved.
  auto nowhere = MigrateWorld({}, "postgresql://nobody@127.0.0.1:1/none?connect_timeout=2");
  EXPECT_NE(nowhere.error.find("cannot move the world"), std::string::npos) << nowhere.error;
}

}  // namespace
}  // namespace ringshot::server::pg
