// A real headless game process buying balls is killed (SIGKILL) at random moments; whatever the
// moment, the player's stored record holds each purchase whole: the debit with its ball, or
// neither.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "app/game_host.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "backend/value_json.h"
#include "economy/firebase_data.h"
#include "economy/global_values.h"
#include "tests/app/app_fixture.h"

using namespace ringshot;
using services::FieldMap;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kStart = 100000;

// The game binary built beside this test.
fs::path GameBinary() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path() / "ringshot";
}

// The catalog prices, from the operator's seed the game starts with.
std::map<std::string, std::int64_t> Prices() {
  std::ifstream in(fs::path(RINGSHOT_SOURCE_DIR) / "data" / "cloud-seed.json");
  auto seed = nlohmann::json::parse(in);
  std::map<std::string, std::int64_t> out;
  for (const auto& [ball, entry] : seed["Catalog"]["Items"]["Balls"].items())
    out[ball] = entry["Price"].get<std::int64_t>();
  return out;
}

// One launch that answers the consent question and loads, then a rich balance; returns the
// player's document id.
std::string Prepare(const fs::path& dir) {
  app::GameOptions options;
  options.headless = true;
  options.dataDir = dir.string();
  std::string id;
  {
    app::GameHost host(options);
    EXPECT_TRUE(testing_app::Driver(host).Ready());
    id = FirebaseData::DocumentId(GlobalValues::Instance->PlayerName,
                                  GlobalValues::Instance->myPlayfabId);
    host.Shutdown();
  }
  backend::SqliteDocumentEngine store((dir / "store.sqlite").string(), 1);
  auto wrote =
      store.Write(FirebaseData::Collection, id, FieldMap{{"TotalCoin", std::to_string(kStart)}},
                  services::WriteMode::Update);
  EXPECT_TRUE(wrote.Ok()) << wrote.error;
  return id;
}

// Opens the store and buys every priced ball in turn, as a player would.
std::string BuyingScript() {
  std::string script = "seconds 4.5\nclick StoreButton\nclick BallsTabButton\n";
  for (int ball = 3; ball <= 12; ++ball) {
    char name[32];
    std::snprintf(name, sizeof name, "Balls%02d", ball);
    script += std::string("click ") + name + "\nframes 12\nclick BuyButton\nseconds 1\n";
  }
  return script + "dump\n";
}

// Starts the game on `dir` with the script; the child's output goes to /dev/null.
pid_t Start(const fs::path& binary, const fs::path& dir, const fs::path& script) {
  pid_t child = ::fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(binary.c_str(), binary.c_str(), "--headless", "--data-dir", dir.c_str(), "--script",
            script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

TEST(PurchaseKill, AKilledGameNeverLeavesADebitWithoutItsBall) {
  fs::path binary = GameBinary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no game binary at " << binary;
  testing_app::TempDir work;
  fs::path prepared = work.Path() / "prepared";
  fs::create_directories(prepared);
  std::string id = Prepare(prepared);
  fs::path script = work.Path() / "buy.script";
  std::ofstream(script) << BuyingScript();
  auto prices = Prices();

  // One run to the end: how long the buying takes, and that it buys every ball.
  fs::path whole = work.Path() / "whole";
  fs::copy(prepared, whole, fs::copy_options::recursive);
  auto began = std::chrono::steady_clock::now();
  pid_t child = Start(binary, whole, script);
  int status = 0;
  ::waitpid(child, &status, 0);
  auto length = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the buying run failed";

  std::mt19937 rng(7);
  int withPurchases = 0;
  for (int attempt = 0; attempt <= 30; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    fs::path dir = work.Path() / ("run" + std::to_string(attempt));
    if (attempt > 0) {
      fs::copy(prepared, dir, fs::copy_options::recursive);
      child = Start(binary, dir, script);
      auto wait =
          std::chrono::duration_cast<std::chrono::microseconds>(length) * (rng() % 1000) / 1000;
      std::this_thread::sleep_for(wait);
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    } else {
      dir = whole;  // the run that finished is checked the same way
    }
    backend::SqliteDocumentEngine store((dir / "store.sqlite").string(), 1);
    auto read = store.Read(FirebaseData::Collection, id);
    ASSERT_TRUE(read.Ok()) << read.error;
    ASSERT_TRUE(read.fields.has_value());
    const FieldMap& record = *read.fields;
    std::int64_t spent = 0;
    int bought = 0;
    if (record.count("Purchase"))
      for (const auto& [ball, entry] : record.at("Purchase").AsMap().at("Balls").AsMap()) {
        spent += prices[ball];
        if (prices[ball] > 0) ++bought;
      }
    if (attempt == 0) {
      EXPECT_EQ(bought, 10);
    }
    if (bought > 0) ++withPurchases;
    EXPECT_EQ(record.at("TotalCoin").AsString(), std::to_string(kStart - spent))
        << services::ToJson(record).dump();
  }
  std::printf("%d of 30 kills landed after at least one purchase\n", withPurchases - 1);
  // The kills landed among the purchases, not all before the first.
  EXPECT_GT(withPurchases, 1);
}

}  // namespace
