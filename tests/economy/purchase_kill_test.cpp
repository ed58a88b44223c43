// A purchase killed at any moment leaves the record with both the debit and the ball, or neither.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include <nlohmann/json.hpp>
#include "backend/sqlite/sqlite_document_engine.h"

#include "backend/value_json.h"
#include "tests/economy/economy_world.h"

namespace ringshot {
namespace {

using services::FieldMap;
using testing::EconomyOptions;
using testing::EconomyWorld;

// The final check subtracts the prices of the balls found in the record from this balance, so it
// must cover all ten purchases. A refused one would leave its ball locked and only use up the
// wait.
constexpr std::int64_t kStart = 100000;

// Prices come from the default catalog, read once. The at() lookups throw for a ball the catalog
// does not list or price, so an unexpected ball in the record fails the test instead of counting
// as free.
std::int32_t PriceOf(const std::string& ball) {
  static const FieldMap catalog = EconomyOptions::DefaultCatalog();
  const FieldMap& balls = catalog.at("Balls").AsMap();
  return static_cast<std::int32_t>(balls.at(ball).AsMap().at("Price").AsInt());
}

// The child: loads the player, then buys every priced ball one after another, telling the parent
// before each purchase starts. Never returns.
[[noreturn]] void BuyUntilKilled(const std::string& file, int progress) {
  EconomyOptions o;
  o.storeFile = file;
  // The child is a fork of the test process, so no exception may escape into the test runner. Both
  // endings use _exit, which skips the parent's exit handlers and unflushed buffers.
  try {
    EconomyWorld w(o);
    w.RunUntil([&] { return w.assets->inventoryloaded; });
    for (int ball = 2; ball < 12; ++ball) {
      char tick = 'p';
      if (::write(progress, &tick, 1) != 1) break;
      w.assets->BuyBottle(PriceOf(w.assets->BallName(ball)), ball);
      // The next purchase waits until this ball is open and the wallet is idle, or until 300
      // frames have passed.
      w.RunUntil([&] { return w.assets->bact[ball] && w.assets->WalletIdle(); }, 300);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the buying child failed: %s\n", e.what());
    ::_exit(3);
  }
  ::_exit(0);
}

TEST(PurchaseKillTest, AKilledPurchaseNeverLeavesADebitWithoutItsBall) {
  testing::TempDir dir{"economy"};
  // The fixed seed repeats the kill points, though the exact moment still depends on the
  // scheduler.
  std::mt19937 rng(2024);
  int complete = 0;
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    std::string file = (dir.Path() / ("store" + std::to_string(attempt) + ".sqlite")).string();
    {
      // This scope closes the database before fork, because an open SQLite connection must not be
      // carried into a child process.
      backend::SqliteDocumentEngine engine(file);
      engine.Write("PlayerId", std::string(EconomyWorld::kPlayer) + "_" + EconomyWorld::kId,
                   FieldMap{{"TotalCoin", std::to_string(kStart)},
                            {"Purchase", FieldMap{{"Balls", FieldMap{{"Balls01", FieldMap{}}}}}}},
                   services::WriteMode::Set);
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      BuyUntilKilled(file, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    // Kill after a random number of purchases have started, a random moment into the next.
    int started = 1 + static_cast<int>(rng() % 10);
    char tick;
    // Each read blocks until the child announces a purchase. The parent has closed its own write
    // end, so a child that has ended gives end of file here rather than a hang.
    for (int i = 0; i < started && ::read(pipeFds[0], &tick, 1) == 1; ++i) {
    }
    for (unsigned spin = rng() % 3000; spin > 0; --spin) std::this_thread::yield();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    // WIFEXITED holds only if the child ended by itself before SIGKILL reached it.
    if (WIFEXITED(status)) ++complete;

    backend::SqliteDocumentEngine engine(file);
    auto read =
        engine.Read("PlayerId", std::string(EconomyWorld::kPlayer) + "_" + EconomyWorld::kId);
    ASSERT_TRUE(read.Ok()) << read.error;
    ASSERT_TRUE(read.fields.has_value());
    const FieldMap& record = *read.fields;
    ASSERT_TRUE(record.count("Purchase") && record.count("TotalCoin"))
        << services::ToJson(record).dump();
    // The expected balance is derived from the balls that were stored, so a purchase may have
    // landed or not. With one extra ball priced 50 the balance must be 99950: a lone debit leaves
    // less than expected, a lone ball leaves more.
    std::int64_t spent = 0;
    for (const auto& [ball, entry] : record.at("Purchase").AsMap().at("Balls").AsMap())
      spent += PriceOf(ball);
    EXPECT_EQ(record.at("TotalCoin").AsString(), std::to_string(kStart - spent));
  }
  // If every child had finished first, the checks above would pass without one interrupted
  // purchase.
  EXPECT_LT(complete, 30) << "the kills landed before the purchases were all done";
}

}  // namespace
}  // namespace ringshot
