// The operator's command line, run in-process on a temporary data directory.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/services_cli.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "tests/support/service_pump.h"
#include "tests/support/services_cli_run.h"

namespace ringshot {
namespace {
using testing::TempDir;

using testing::CliRun;

// Google Test builds a new fixture for each test, so every test starts with its own temporary data
// directory, removed from the others' files.
class ServicesCliTest : public ::testing::Test {
 protected:
  TempDir dir;

  CliRun Run(std::vector<std::string> args) {
    return testing::RunServicesCliOn(dir.Path(), std::move(args));
  }
};

// Finding nothing is status 1, kept apart from status 2 for a bad command line or bad data. The
// message goes to the error stream and standard output stays empty, so output there can be read as
// JSON.
TEST_F(ServicesCliTest, GetOfAnAbsentDocumentExitsOneWithAMessage) {
  auto run = Run({"store", "get", "PlayerId", "nobody_00"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no document"), std::string::npos) << run.err;
}

// The three writes build on one another. The set stores Balls01 and 5 coins, the merge adds
// Balls02 beside Balls01 although both sit two levels down, and the update changes the coins to 15
// and leaves the balls. The id holds a space and travels as a single argument.
TEST_F(ServicesCliTest, WritesThenGetPrintsOneJsonObject) {
  ASSERT_EQ(Run({"store", "set", "PlayerId", "Mary Ann_01",
                 R"({"TotalCoin":"5","Purchase":{"Balls":{"Balls01":{}}}})"})
                .status,
            0);
  ASSERT_EQ(Run({"store", "merge", "PlayerId", "Mary Ann_01",
                 R"({"Purchase":{"Balls":{"Balls02":{"currency":"CS"}}}})"})
                .status,
            0);
  ASSERT_EQ(Run({"store", "update", "PlayerId", "Mary Ann_01", R"({"TotalCoin":"15"})"}).status, 0);
  auto get = Run({"store", "get", "PlayerId", "Mary Ann_01"});
  ASSERT_EQ(get.status, 0) << get.err;
  auto json = nlohmann::json::parse(get.out);
  EXPECT_EQ(json["TotalCoin"], "15");
  EXPECT_TRUE(json["Purchase"]["Balls"].contains("Balls01"));
  EXPECT_EQ(json["Purchase"]["Balls"]["Balls02"]["currency"], "CS");

  // An update does not create a document, so an absent id is reported as not found.
  EXPECT_EQ(Run({"store", "update", "PlayerId", "absent_02", R"({"a":1})"}).status, 1);
  EXPECT_EQ(Run({"store", "delete", "PlayerId", "Mary Ann_01"}).status, 0);
  EXPECT_EQ(Run({"store", "get", "PlayerId", "Mary Ann_01"}).status, 1);
}

TEST_F(ServicesCliTest, BadArgumentsOrJsonExitTwoAndWriteNothing) {
  // The rows cover JSON that does not parse, JSON that is not an object, a missing argument, an
  // unknown operation, an empty id, an unknown option, a count that is no number, and a first word
  // that names no command group.
  const std::vector<std::vector<std::string>> bad = {
      {"store", "set", "PlayerId", "p", "{not json"},
      {"store", "merge", "PlayerId", "p", "[1,2]"},
      {"store", "set", "PlayerId", "p"},
      {"store", "get", "PlayerId"},
      {"store", "frobnicate", "PlayerId", "p"},
      {"store", "set", "PlayerId", "", "{}"},
      {"store", "get", "PlayerId", "p", "--bogus"},
      {"backend", "leaderboard", "Trophies", "--max", "lots"},
      {"backend", "leaderboard"},
      {"nothing"},
  };
  for (const auto& args : bad) {
    auto run = Run(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_FALSE(run.err.empty());
  }
  // One check after the loop is enough, since all the rows ran on the same directory and a write
  // by any of them would have left the file.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "store.sqlite")) << "nothing written";
}

TEST_F(ServicesCliTest, SeedLoadsTheSampleDocuments) {
  // The seed is read from the source tree, so this test also holds the sample file itself to the
  // shape checked below.
  auto seed = Run({"store", "seed", std::string(RINGSHOT_SOURCE_DIR) + "/data/cloud-seed.json"});
  ASSERT_EQ(seed.status, 0) << seed.err;
  auto catalog = Run({"store", "get", "Catalog", "Items"});
  ASSERT_EQ(catalog.status, 0);
  auto items = nlohmann::json::parse(catalog.out);
  EXPECT_EQ(items["Balls"]["Balls01"]["Price"], 0);
  auto games = nlohmann::json::parse(Run({"store", "get", "OurGame", "Games"}).out);
  // Without this, an empty document would skip the loop and pass with nothing checked.
  ASSERT_FALSE(games.empty());
  for (const auto& [name, game] : games.items()) {
    for (const char* key : {"Image", "Url", "AppImage"}) EXPECT_TRUE(game[key].is_string()) << name;
  }
}

TEST_F(ServicesCliTest, ABrokenSeedFileWritesNothing) {
  const auto file = dir.Path() / "seed.json";
  // In the first text the Catalog is sound and comes before the broken OurGame. Finding no Catalog
  // afterwards shows that the whole file is checked before the first document is written.
  for (const char* text :
       {R"({"Catalog": {"Items": {"Balls": {}}}, "OurGame": {"Games": 5}})",
        // a key twice in one object, at any depth, would silently keep only the last
        R"({"Catalog": {"Items": {"Balls": {"Balls01": {"Price": 0, "Price": 50}}}}})",
        R"({"Catalog": {"Items": {"Balls": {}}, "Items": {"Balls": {}}}})"}) {
    // Truncating matters because the same file is reused, and a shorter text would otherwise keep
    // the tail of the longer one. The stream closes at the end of the statement, before the
    // command reads the file.
    std::ofstream(file, std::ios::trunc) << text;
    auto seed = Run({"store", "seed", file.string()});
    EXPECT_EQ(seed.status, 2) << text;
    EXPECT_EQ(Run({"store", "get", "Catalog", "Items"}).status, 1) << text;
  }
}

TEST_F(ServicesCliTest, BackendListsPlayersAndBoardsWithoutDeviceIds) {
  {
    // The engine lives in its own block so that it has closed the file before the command line
    // opens it.
    services::SqliteBackendEngine backend((dir.Path() / "backend.sqlite").string());
    for (int i = 0; i < 3; ++i) {
      auto in = backend.LoginWithDevice({"T", "secret-device-" + std::to_string(i), true, {}});
      backend.UpdateDisplayName(in.result->sessionTicket, "Guest1000" + std::to_string(i));
      // The three players score 0, 10 and 20, so the last one to log in leads the board.
      backend.UpdatePlayerStatistics(in.result->sessionTicket, {{"Trophies", 10 * i}});
    }
  }
  auto players = Run({"backend", "players"});
  ASSERT_EQ(players.status, 0) << players.err;
  // Each player is one line, so counting newlines counts players.
  EXPECT_EQ(std::count(players.out.begin(), players.out.end(), '\n'), 3);
  EXPECT_EQ(players.out.find("secret-device"), std::string::npos);

  auto board = Run({"backend", "leaderboard", "Trophies", "--max", "2"});
  ASSERT_EQ(board.status, 0) << board.err;
  std::istringstream lines(board.out);
  std::string first, second, extra;
  std::getline(lines, first);
  std::getline(lines, second);
  // The board holds three players but was asked for two, so a third read must fail.
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(nlohmann::json::parse(first)["value"], 20);
  // Position counts from 0 and rank from 1. The leader with 20 has position 0 and rank 1, and the
  // second line is the player with 10, named Guest10001.
  EXPECT_EQ(nlohmann::json::parse(first)["position"], 0);
  EXPECT_EQ(nlohmann::json::parse(first)["rank"], 1) << "the place players see";
  EXPECT_EQ(nlohmann::json::parse(second)["rank"], 2);
  EXPECT_EQ(nlohmann::json::parse(second)["displayName"], "Guest10001");
}

}  // namespace
}  // namespace ringshot

namespace ringshot {
namespace {

TEST_F(ServicesCliTest, IdsBeginningWithDashesAreReachedAfterDoubleDash) {
  const std::string dataDir = dir.Path().string();
  // Hands the arguments over exactly as written, because their order is what is tested: --data-dir
  // has to stand before the double dash to be read as an option, and --max after it is taken as
  // the document's id.
  auto RunRaw = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which was taken by value and so lives until the
    // command returns. The list starts at "store", with no program name in front.
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = RunServicesCli(static_cast<int>(argv.size()), argv.data());
    // Fetching the text also ends the capture. Both streams have to be fetched on each call, since
    // Google Test allows one capture of a stream at a time and the next call starts new ones.
    std::string out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    return std::pair{status, out};
  };
  EXPECT_EQ(RunRaw(
                {"store", "set", "--data-dir", dataDir, "--", "PlayerId", "--max", R"({"a":"1"})"})
                .first,
            0);
  auto get = RunRaw({"store", "get", "--data-dir", dataDir, "--", "PlayerId", "--max"});
  EXPECT_EQ(get.first, 0);
  EXPECT_EQ(nlohmann::json::parse(get.second)["a"], "1");
  EXPECT_EQ(RunRaw({"store", "delete", "--data-dir", dataDir, "--", "PlayerId", "--max"}).first, 0);
  // The delete must have reached the document named --max, so the same read that succeeded above
  // now finds nothing.
  EXPECT_EQ(RunRaw({"store", "get", "--data-dir", dataDir, "--", "PlayerId", "--max"}).first, 1);
}

// Deleting what is not there is reported as a get of it would be, not passed off as a success.
TEST_F(ServicesCliTest, DeletingAnAbsentDocumentFindsNothing) {
  auto run = Run({"store", "delete", "PlayerId", "nobody_00"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no document"), std::string::npos) << run.err;
}

TEST_F(ServicesCliTest, HelpDescribesEveryCommandAndWorksAfterOne) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  };
  // Help is asked for at two levels, after the group and after an operation. In the second case
  // the required arguments are absent, and help must still win over the complaint about them.
  const Case cases[] = {
      {{"store", "--help"}, {"get", "set", "merge", "update", "delete", "seed"}},
      {{"store", "set", "--help"}, {"COLLECTION", "ID", "JSON", "--data-dir"}},
      {{"backend", "--help"}, {"players", "leaderboard", "rank"}},
      {{"backend", "leaderboard", "--help"}, {"NAME", "--max", "--start", "--data-dir"}},
  };
  for (const auto& c : cases) {
    auto run = Run(c.args);
    EXPECT_EQ(run.status, 0) << c.args[1];
    // Help that was asked for belongs on standard output, so the words are looked for there and
    // not on the error stream.
    for (const auto& word : c.mentions) EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

TEST_F(ServicesCliTest, BackendRankPrintsThePlayersPlace) {
  std::vector<std::string> ids;
  {
    services::SqliteBackendEngine backend((dir.Path() / "backend.sqlite").string());
    for (int i = 0; i < 3; ++i) {
      auto in = backend.LoginWithDevice({"T", "device-" + std::to_string(i), true, {}});
      ids.push_back(in.result->result.playerId);
      // The scores are 0, -10 and -20 in the order of ids.
      backend.UpdatePlayerStatistics(in.result->sessionTicket, {{"FastShot", -10 * i}});
    }
  }
  auto rank = Run({"backend", "rank", "FastShot", ids[0]});
  ASSERT_EQ(rank.status, 0) << rank.err;
  auto line = nlohmann::json::parse(rank.out);
  // FastShot ranks the lowest value first, the reverse of Trophies: the order is -20, -10, 0, so
  // the first player, with 0, is at position 2 and rank 3.
  EXPECT_EQ(line["position"], 2);
  EXPECT_EQ(line["rank"], 3);
  EXPECT_EQ(line["value"], 0);
  // An unknown player and a known player without a score both exit 1, so the message alone tells
  // them apart.
  auto nobody = Run({"backend", "rank", "FastShot", "NOBODY"});
  EXPECT_EQ(nobody.status, 1);
  EXPECT_NE(nobody.err.find("no player NOBODY"), std::string::npos) << nobody.err;
  auto unscored = Run({"backend", "rank", "Trophies", ids[0]});
  EXPECT_EQ(unscored.status, 1);
  EXPECT_NE(unscored.err.find(ids[0] + " has no Trophies score yet"), std::string::npos)
      << unscored.err;
  // A statistic name that is not known counts as a bad argument, hence 2 rather than 1.
  EXPECT_EQ(Run({"backend", "rank", "Unknown", ids[0]}).status, 2);
  EXPECT_EQ(Run({"backend", "leaderboard", "Unknown"}).status, 2);
}

TEST_F(ServicesCliTest, StoreListPrintsTheDocumentIds) {
  // A directory that exists but holds no store lists nothing and succeeds, unlike a missing
  // directory, which is an error.
  auto empty = Run({"store", "list"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
  ASSERT_EQ(
      Run({"store", "seed", std::string(RINGSHOT_SOURCE_DIR) + "/data/cloud-seed.json"}).status, 0);
  ASSERT_EQ(Run({"store", "set", "PlayerId", "Mary Ann_01", "{}"}).status, 0);
  auto all = Run({"store", "list"});
  ASSERT_EQ(all.status, 0) << all.err;
  // The lines come in order of collection, and the player written last falls last by name. The
  // text is compared whole, so the order of the keys and the lack of spaces are fixed as well.
  EXPECT_EQ(all.out,
            "{\"collection\":\"Catalog\",\"id\":\"Items\"}\n"
            "{\"collection\":\"OurGame\",\"id\":\"Games\"}\n"
            "{\"collection\":\"PlayerId\",\"id\":\"Mary Ann_01\"}\n");
  auto one = Run({"store", "list", "PlayerId"});
  EXPECT_EQ(one.out, "{\"collection\":\"PlayerId\",\"id\":\"Mary Ann_01\"}\n");
  // Naming a collection that has no documents prints nothing.
  EXPECT_EQ(Run({"store", "list", "Nothing"}).out, "");
}

// What the operator is told: the word that is not an operation; a data directory that is not
// there (a read would otherwise answer with nothing); and the help hint only for a command line
// of the wrong shape, not for data that was refused.
TEST_F(ServicesCliTest, MessagesNameWhatIsWrong) {
  std::ofstream(dir.Path() / "dup.json") << R"({"Catalog": {"Items": {}, "Items": {}}})";
  struct Case {
    std::vector<std::string> args;
    bool elsewhere;  // on a data directory that does not exist
    int status;
    std::string says;
    // Whether the message must point to --help.
    bool hint;
  };
  const std::string missing = (dir.Path() / "nope").string();
  // Two neighbouring rows show where the hint stops: leaving the JSON out is a command of the
  // wrong shape and gets it, while "{x" is in the right place but refused as data and does not.
  // Each read on the missing directory has to exit 1 and name the path it looked for.
  const Case cases[] = {
      {{"store", "frobnicate", "a", "b"}, false, 2, "unknown store operation \"frobnicate\"", true},
      {{"backend", "frob"}, false, 2, "unknown backend operation \"frob\"", true},
      {{"store", "set", "PlayerId", "p"}, false, 2, "JSON is required", true},
      {{"store", "set", "PlayerId", "p", "{x"}, false, 2, "JSON: not valid JSON", false},
      {{"store", "seed", (dir.Path() / "dup.json").string()},
       false,
       2,
       "duplicate key \"Items\"",
       false},
      {{"store", "seed", (dir.Path() / "absent.json").string()}, false, 2, "absent.json", false},
      {{"backend", "leaderboard", "Top Scores!"}, false, 2, "may hold only letters", false},
      {{"store", "get", "PlayerId", "p"}, true, 1, "no data directory at " + missing, false},
      {{"store", "list"}, true, 1, "no data directory at " + missing, false},
      {{"backend", "players"}, true, 1, "no data directory at " + missing, false},
      {{"backend", "leaderboard", "Trophies"}, true, 1, "no data directory at " + missing, false},
      {{"backend", "rank", "Trophies", "p"}, true, 1, "no data directory at " + missing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // Run is bound to the fixture's directory, which exists, so the missing one is passed to the
    // helper directly.
    auto run = c.elsewhere ? testing::RunServicesCliOn(missing, c.args) : Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The comparison works both ways: a hint that is due must be there, and one that is not due
    // must be absent.
    EXPECT_EQ(run.err.find("--help") != std::string::npos, c.hint) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a read makes no directory";
}

}  // namespace
}  // namespace ringshot
