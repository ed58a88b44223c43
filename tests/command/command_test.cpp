// The `ringshot` command itself, run as a real process: options, the operator's subcommands,
// where a headless run keeps its files, and one game per data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/data_dir_lock.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace ringshot;
using ringshot::testing::Process;
using ringshot::testing::ProcessSpec;
using ringshot::testing::RunProcess;
namespace fs = std::filesystem;
using ringshot::testing::TempDir;

namespace {

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
  return names;
}

// Keeps a run away from the real home, whatever the test machine holds.
ProcessSpec Isolated(const TempDir& s, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = RINGSHOT_BINARY;
  spec.args = std::move(args);
  spec.cwd = s.Dir("cwd");
  spec.env = {{"HOME", s.Dir("home").string()},  {"XDG_DATA_HOME", s.Dir("xdg").string()},
              {"TMPDIR", s.Dir("tmp").string()}, {"RINGSHOT_SHARE_DIR", std::nullopt},
              {"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt}};
  return spec;
}

}  // namespace

TEST(Command, VersionAndHelpDescribeEveryOption) {
  TempDir s;
  auto version = RunProcess(Isolated(s, {"--version"}));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("ringshot ") + RINGSHOT_VERSION + "\n");

  auto help = RunProcess(Isolated(s, {"--help"}));
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--headless", "--seed N", "--data-dir DIR", "--script FILE|-", "--dev",
                           "--version", "--help", "store", "backend", "--replay FILE", "replay"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word << " missing from\n" << help.out;
}

TEST(Command, BadOptionsSayWhatIsWrongAndExit2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--headless", "extra"}, "extra"},
      {{"--seed"}, "--seed"},
      {{"--headless", "--seed", "-3"}, "--seed must be a whole number, not '-3'"},
      {{"--headless", "--seed", "7x"}, "--seed must be a whole number, not '7x'"},
      {{"--headless", "--data-dir="}, "--data-dir"},
      {{"--headless", "--script", "no-such-script"}, "cannot open script 'no-such-script'"},
      {{"--seed", "1", "store", "get", "c", "d"}, "--seed does not apply to 'store'"},
      {{"--script", "play.txt"}, "--script applies to --headless runs only"},
  };
  for (const Case& c : cases) {
    TempDir s;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    auto r = RunProcess(Isolated(s, c.args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ringshot: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(Entries(s.Path() / "home").empty());
  }
}

TEST(Command, StoreAndBackendReachTheOperatorsCommands) {
  TempDir s;
  std::string dir = s.Dir("data").string();
  auto set = RunProcess(
      Isolated(s, {"store", "set", "players", "p1", R"({"Trophies": 4})", "--data-dir", dir}));
  ASSERT_EQ(set.status, 0) << set.err;
  // The data directory may also come before the subcommand.
  auto get = RunProcess(Isolated(s, {"--data-dir", dir, "store", "get", "players", "p1"}));
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(nlohmann::json::parse(get.out), nlohmann::json({{"Trophies", 4}}));
  auto absent = RunProcess(Isolated(s, {"store", "get", "players", "nobody", "--data-dir", dir}));
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(RunProcess(Isolated(s, {"backend", "players", "--data-dir", dir})).status, 0);
  EXPECT_TRUE(Entries(s.Path() / "home").empty());
  EXPECT_TRUE(Entries(s.Path() / "xdg").empty());
}

TEST(Command, HeadlessWithoutDataDirLeavesThePlayersSaveAlone) {
  TempDir s;
  auto r = RunProcess(Isolated(s, {"--headless", "--seed", "2"}), "autoplay 20\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto dump = nlohmann::json::parse(r.out);
  EXPECT_TRUE(dump.contains("best"));
  // Nothing in the player's places, and the scratch directory is gone at exit.
  EXPECT_TRUE(Entries(s.Path() / "home").empty());
  EXPECT_TRUE(Entries(s.Path() / "xdg").empty());
  EXPECT_TRUE(Entries(s.Path() / "tmp").empty());
  EXPECT_TRUE(Entries(s.Path() / "cwd").empty());

  // A named directory is the one played on.
  fs::path named = s.Dir("named");
  auto kept = RunProcess(Isolated(s, {"--headless", "--data-dir", named.string()}), "frames 2\n");
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(fs::exists(named / "device_id"));
  EXPECT_TRUE(fs::exists(named / "store.sqlite"));
  EXPECT_TRUE(Entries(s.Path() / "xdg").empty());
}

TEST(Command, ASecondGameOnOneDataDirectoryIsTurnedAway) {
  TempDir s;
  fs::path dir = s.Dir("data");
  Process first(Isolated(s, {"--headless", "--data-dir", dir.string()}));
  // Its first dump means the game is up, and so holds the directory.
  first.Write("dump\n");
  ASSERT_TRUE(first.ReadLine(std::chrono::seconds(30)));

  auto second = RunProcess(Isolated(s, {"--headless", "--data-dir", dir.string()}), "dump\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_NE(second.err.find("another ringshot is using " + dir.string()), std::string::npos)
      << second.err;

  // Another directory is free meanwhile, and this one once the first game has ended.
  fs::path other = s.Dir("other");
  EXPECT_EQ(RunProcess(Isolated(s, {"--headless", "--data-dir", other.string()}), "dump\n").status,
            0);
  first.Write("frames 3\n");
  auto firstDone = first.Finish();
  EXPECT_EQ(firstDone.status, 0) << firstDone.err;
  auto third = RunProcess(Isolated(s, {"--headless", "--data-dir", dir.string()}), "dump\n");
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(fs::exists(dir / platform::DataDirLock::kLockFile));
}

// A store file that holds none of the seed's documents (a first start killed at once leaves an
// empty one) gets them at the next start; one the operator changed is left as it is.
TEST(Command, EveryStartSeedsWhatTheStoreLacks) {
  TempDir s;
  fs::path dir = s.Dir("data");
  std::ofstream(dir / "store.sqlite");  // 0 bytes
  auto first =
      RunProcess(Isolated(s, {"--headless", "--data-dir", dir.string()}), "frames 30\ndump\n");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(nlohmann::json::parse(first.out)["coins"], 100) << first.err;
  auto catalog =
      RunProcess(Isolated(s, {"store", "get", "Catalog", "Items", "--data-dir", dir.string()}));
  EXPECT_EQ(catalog.status, 0) << catalog.err;

  ASSERT_EQ(RunProcess(Isolated(s, {"store", "set", "Catalog", "Items", R"({"Balls": {}})",
                                    "--data-dir", dir.string()}))
                .status,
            0);
  ASSERT_EQ(RunProcess(
                Isolated(s, {"store", "delete", "OurGame", "Games", "--data-dir", dir.string()}))
                .status,
            0);
  ASSERT_EQ(
      RunProcess(Isolated(s, {"--headless", "--data-dir", dir.string()}), "frames 3\n").status, 0);
  auto kept =
      RunProcess(Isolated(s, {"store", "get", "Catalog", "Items", "--data-dir", dir.string()}));
  EXPECT_EQ(nlohmann::json::parse(kept.out), nlohmann::json({{"Balls", nlohmann::json::object()}}));
  EXPECT_EQ(RunProcess(
                Isolated(s, {"store", "get", "OurGame", "Games", "--data-dir", dir.string()}))
                .status,
            0);
}

// An installed game, moved to another folder and run from a third, plays on what it shipped with:
// its setup, its seed and the promotion's files. Only a binary inside the build folder that made
// it may fall back to the source tree, so the installed copy cannot reach the source tree: when
// its own files are missing it says so, naming where it looked, instead of playing on the source
// tree's.
TEST(Command, AnInstalledOrMovedBinaryFindsItsData) {
  TempDir s;
  fs::path prefix = s.Path() / "prefix";
  ProcessSpec install;
  install.program = RINGSHOT_CMAKE_COMMAND;
  install.args = {"--install", RINGSHOT_BUILD_DIR, "--prefix", prefix.string()};
  auto installed = RunProcess(install, "", std::chrono::seconds(120));
  ASSERT_EQ(installed.status, 0) << installed.err;
  ASSERT_TRUE(fs::exists(prefix / "bin" / "ringshot"));
  ASSERT_TRUE(fs::exists(prefix / "share" / "ringshot" / "setup.json"));
  ASSERT_TRUE(fs::exists(prefix / "share" / "ringshot" / "cloud-seed.json"));

  fs::path moved = s.Path() / "moved";
  fs::rename(prefix, moved);
  const fs::path share = moved / "share" / "ringshot";
  int runs = 0;
  auto run = [&](std::map<std::string, std::optional<std::string>> env) {
    // A fresh data directory each time, so each start seeds a new store.
    ProcessSpec spec = Isolated(s, {"--headless", "--seed", "1", "--data-dir",
                                    s.Dir("play" + std::to_string(runs++)).string()});
    spec.program = moved / "bin" / "ringshot";
    for (auto& [k, v] : env) spec.env[k] = v;
    return RunProcess(spec, "frames 30\ndump\n");
  };
  auto clean = run({});
  ASSERT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err.find("built-in defaults"), std::string::npos) << clean.err;
  auto dump = nlohmann::json::parse(clean.out);
  EXPECT_EQ(dump["state"], "MENU");
  EXPECT_EQ(dump["coins"], 100) << clean.err;
  EXPECT_EQ(dump["promo"]["shown"], true) << clean.err;
  EXPECT_EQ(dump["promo"]["iconLoaded"], true) << clean.err;

  // The promotion's files come from the installed share folder, and the seed too.
  fs::rename(share / "promo", share / "promo-away");
  auto noPromo = run({});
  EXPECT_EQ(nlohmann::json::parse(noPromo.out)["promo"]["iconLoaded"], false) << noPromo.err;
  EXPECT_NE(noPromo.err.find((share / "promo").string()), std::string::npos) << noPromo.err;
  fs::rename(share / "promo-away", share / "promo");
  fs::rename(share / "cloud-seed.json", share / "cloud-seed.away");
  auto noSeed = run({});
  EXPECT_NE(noSeed.err.find("no cloud seed at " + (share / "cloud-seed.json").string()),
            std::string::npos)
      << noSeed.err;
  EXPECT_NE(nlohmann::json::parse(noSeed.out)["coins"], 100) << noSeed.err;
  fs::rename(share / "cloud-seed.away", share / "cloud-seed.json");

  // It reads the copy beside it, not the source tree's: a broken copy is the one reported.
  fs::path installedSetup = share / "setup.json";
  std::ofstream(installedSetup) << "{";
  auto broken = run({});
  EXPECT_EQ(broken.status, 0) << broken.err;
  EXPECT_NE(broken.err.find(installedSetup.string()), std::string::npos) << broken.err;

  // The environment names another folder.
  fs::path custom = s.Dir("custom");
  std::ofstream(custom / "setup.json") << "[";
  auto named = run({{"RINGSHOT_SHARE_DIR", custom.string()}});
  EXPECT_NE(named.err.find((custom / "setup.json").string()), std::string::npos) << named.err;
}

// RINGSHOT_SHARE_DIR names the folder of everything the game ships, its seed among them.
TEST(Command, TheNamedShareFolderHoldsTheSeed) {
  TempDir s;
  fs::path share = s.Dir("share");
  const fs::path data = fs::path(RINGSHOT_SOURCE_DIR) / "data";
  fs::copy_file(data / "setup.json", share / "setup.json");
  fs::create_directory_symlink(data / "promo", share / "promo");
  std::ofstream(share / "cloud-seed.json")
      << R"({"Marker": {"Here": {"from": "the named folder"}}})";
  fs::path dir = s.Dir("data");
  ProcessSpec spec = Isolated(s, {"--headless", "--data-dir", dir.string()});
  spec.env["RINGSHOT_SHARE_DIR"] = share.string();
  auto r = RunProcess(spec, "frames 3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto marker =
      RunProcess(Isolated(s, {"store", "get", "Marker", "Here", "--data-dir", dir.string()}));
  EXPECT_EQ(marker.status, 0) << marker.err << r.err;
}

TEST(Command, ARunRecordedHeadlessIsVerifiedAndReplayedByTheCommand) {
  TempDir s;
  fs::path data = s.Dir("data");
  auto played = RunProcess(
      Isolated(s, {"--headless", "--seed", "7", "--data-dir", data.string()}),
      "seconds 3\nclick ConsentYesButton\nseconds 10\nclick PlayButton\nframes 10\n"
      "click EndlessButton\nautoplay 8\npress 270 600\nseconds 15\nrelease\nseconds 1\n");
  ASSERT_EQ(played.status, 0) << played.err;
  fs::path run;
  for (const auto& e : fs::directory_iterator(data / "runs"))
    if (e.path().filename().string().rfind("run-", 0) == 0) run = e.path();
  ASSERT_FALSE(run.empty());

  auto verified = RunProcess(Isolated(s, {"replay", "verify", run.string()}));
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_EQ(verified.out.rfind("reproduced: score ", 0), 0u) << verified.out;
  auto replayed = RunProcess(Isolated(s, {"--headless", "--replay", run.string()}));
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  EXPECT_EQ(replayed.out.rfind("replayed: score ", 0), 0u) << replayed.out;

  fs::path garbage = s.Dir("cwd") / "garbage.run";
  std::ofstream(garbage) << "ringshot-run 1\nsim 1\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"replay", "verify", garbage.string()}, 2, "cut short"},
      {{"replay", "verify", (s.Path() / "none.run").string()}, 2, "cannot open"},
      {{"--headless", "--replay", garbage.string()}, 2, "cut short"},
      {{"replay"}, 2, "Usage: ringshot replay verify FILE"},
      {{"--headless", "--replay", run.string(), "--seed", "3"},
       2,
       "--seed does not apply to --replay"},
  };
  for (const Case& c : cases) {
    auto r = RunProcess(Isolated(s, c.args));
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Entries(s.Path() / "tmp").empty());  // the replays' scratch directories are gone
}
