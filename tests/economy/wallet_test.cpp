// The coin wallet: credits, purchases, grants, the refusals, and coin changes in flight at once.
#include <gtest/gtest.h>

#include <random>

#include "engine/log.h"
#include "tests/economy/economy_world.h"

namespace ringshot {
namespace {

using services::FieldMap;
using services::Value;
using testing::EconomyWorld;

FieldMap Balls(const FieldMap& record) {
  auto p = record.find("Purchase");
  if (p == record.end()) return {};
  auto b = p->second.AsMap().find("Balls");
  return b == p->second.AsMap().end() ? FieldMap{} : b->second.AsMap();
}

// Errors the game logs while the test runs.
class ErrorLines {
 public:
  ErrorLines() {
    engine::Log::SetSink([this](bool isError, std::string_view line) {
      if (isError) lines.emplace_back(line);
    });
  }
  ~ErrorLines() { engine::Log::SetSink(nullptr); }
  bool Has(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

// A player whose data has loaded, with `coins` stored and the given balls owned.
void Loaded(EconomyWorld& w, const char* coins, FieldMap owned = {}) {
  owned["Balls01"] = FieldMap{{"currency", "CN"}};
  w.PutRecord(FieldMap{{"TotalCoin", coins}, {"Trophies", 3}, {"Purchase", FieldMap{{"Balls", owned}}}});
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
}

TEST(WalletTest, ACreditIsStoredAsTextAndShownOnEveryLabel) {
  EconomyWorld w;
  Loaded(w, "95");
  w.assets->AddCash("CN", 10);
  w.Settle();
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("105"));
  EXPECT_EQ(w.coinLabels[0]->text, "105");
  EXPECT_EQ(w.coinLabels[1]->text, "105");
  EXPECT_EQ(w.values->totalCoin, "105");
}

TEST(WalletTest, ChangesTheRecordCannotTakeAreRefusedLoggedAndChangeNothing) {
  struct Case {
    const char* name;
    std::optional<FieldMap> record;
    std::function<void(AssetsManager&)> change;
    const char* logged;
  };
  const Case cases[] = {
      {"credit on a missing record", std::nullopt, [](AssetsManager& a) { a.AddCash("CN", 10); }, "is missing"},
      {"spend on a missing record", std::nullopt, [](AssetsManager& a) { a.BuyBottle(50, 2); }, "is missing"},
      {"credit on a balance that is no number", FieldMap{{"TotalCoin", "12a"}},
       [](AssetsManager& a) { a.AddCash("CN", 10); }, "not a decimal integer"},
      {"spend on a balance that is no number", FieldMap{{"TotalCoin", ""}},
       [](AssetsManager& a) { a.BuyBottle(50, 2); }, "not a decimal integer"},
      {"a currency other than coins", FieldMap{{"TotalCoin", "40"}}, [](AssetsManager& a) { a.AddCash("CS", 10); },
       "is not CN"},
      {"a credit past the 32-bit range", FieldMap{{"TotalCoin", "2147483000"}},
       [](AssetsManager& a) { a.AddCash("CN", 1000); }, "32-bit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EconomyWorld w;
    Loaded(w, "500");
    if (c.record) w.PutRecord(*c.record);
    else w.embedded->Engine().Delete("PlayerId", w.DocumentId());
    FieldMap before = w.Record();
    std::size_t writes = w.gate->Writes().size();
    ErrorLines errors;
    c.change(*w.assets);
    w.Settle();
    EXPECT_EQ(w.Record(), before);
    EXPECT_EQ(w.gate->Writes().size(), writes) << "nothing written";
    EXPECT_TRUE(errors.Has(c.logged)) << (errors.lines.empty() ? "no error" : errors.lines.back());
    EXPECT_EQ(w.fireworksBuilt, 0);
  }
}

TEST(WalletTest, BuyingFor50From120StoresBothInOneWriteThenPlaysTwelveFireworks) {
  EconomyWorld w;
  Loaded(w, "120");
  std::size_t writes = w.gate->Writes().size();
  w.assets->BuyBottle(50, 2);
  ASSERT_TRUE(w.RunUntil([&] { return w.gate->Writes().size() > writes; }));
  auto write = w.gate->Writes().back();
  EXPECT_EQ(write.fields.at("TotalCoin"), Value("70"));
  EXPECT_EQ(Balls(write.fields).at("Balls03"), Value(FieldMap{{"currency", "CS"}}));
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("70"));
  EXPECT_EQ(Balls(w.Record()).count("Balls01"), 1u) << "the merge keeps the other balls";

  EXPECT_TRUE(w.RunUntil([&] { return !w.assets->inventoryloaded; })) << "the grant starts a full reload";
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
  EXPECT_TRUE(w.assets->bact[2]);
  EXPECT_EQ(w.coinLabels[0]->text, "70");
  EXPECT_TRUE(w.RunUntil([&] { return w.fireworksBuilt == 12; }, 10));
  EXPECT_EQ(w.assets->FireworksPlayed(), 12);
  w.RunUntil([] { return false; }, 60);
  EXPECT_EQ(w.world->Find("Firework"), nullptr) << "each firework goes after its play time";
  EXPECT_EQ(w.fireworksBuilt, 12);
  EXPECT_EQ(w.assets->choosenitem, "Balls03");
}

TEST(WalletTest, ASpendTheStoredBalanceDoesNotCoverIsRefusedAndTheLabelsShowTheStoredOne) {
  EconomyWorld w;
  Loaded(w, "500");
  w.PutRecord(FieldMap{{"TotalCoin", "40"}});  // spent elsewhere; the local 500 is stale
  ErrorLines errors;
  w.assets->BuyBottle(50, 2);
  w.Settle();
  EXPECT_EQ(w.Record(), (FieldMap{{"TotalCoin", "40"}}));
  EXPECT_EQ(w.coinLabels[0]->text, "40");
  EXPECT_EQ(w.values->totalCoin, "40");
  EXPECT_TRUE(w.lowAmount->ActiveSelf());
  EXPECT_TRUE(errors.Has("does not cover"));
  EXPECT_FALSE(w.assets->bact[2]);

  w.assets->HideLowamount();
  w.PutRecord(FieldMap{{"TotalCoin", "50"}});  // exactly the price: the spend lands on 0
  w.assets->BuyBottle(50, 2);
  w.Settle();
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("0"));
  EXPECT_EQ(Balls(w.Record()).count("Balls03"), 1u);
}

TEST(WalletTest, AFailedSpendGrantsNothing) {
  EconomyWorld w;
  Loaded(w, "120");
  FieldMap before = w.Record();
  ErrorLines errors;
  w.store->AnswerLateNext();  // the read, held back
  w.store->FailNext("offline");
  w.assets->BuyBottle(50, 2);
  w.Settle();
  w.store->Release();
  w.Settle();
  EXPECT_EQ(w.Record(), before);
  EXPECT_TRUE(errors.Has("offline"));
  EXPECT_FALSE(w.assets->bact[2]);
  EXPECT_FALSE(w.loading->ActiveSelf());
  w.RunUntil([] { return false; }, 90);
  EXPECT_EQ(w.fireworksBuilt, 0);
}

TEST(WalletTest, ADrawOfAnOwnedBallGrantsTheFirstUnownedUpToIndexFourAndNothingBeyond) {
  EconomyWorld w;
  FieldMap owned{{"Balls03", FieldMap{}}, {"Balls04", FieldMap{}}, {"Balls07", FieldMap{}}};
  Loaded(w, "10", owned);
  std::size_t writes = w.gate->Writes().size();
  w.assets->BuyManager("Balls", 0, 6);  // Balls07, owned, above index 4
  w.Settle();
  EXPECT_EQ(w.gate->Writes().size(), writes) << "nothing granted, nothing spent";
  w.assets->BuyManager("Balls", 0, 2);  // Balls03, owned: the first unowned is Balls05
  w.Settle();
  FieldMap balls = Balls(w.Record());
  EXPECT_EQ(balls.count("Balls05"), 1u);
  EXPECT_EQ(balls.size(), 5u);
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("10"));
}

TEST(WalletTest, WithEveryBallOwnedADrawGrantsNothing) {
  EconomyWorld w;
  FieldMap owned;
  for (int i = 2; i <= 12; ++i) owned[(i < 10 ? "Balls0" : "Balls") + std::to_string(i)] = FieldMap{};
  Loaded(w, "10", owned);
  std::size_t writes = w.gate->Writes().size();
  w.assets->BuyManager("Balls", 0, 1);
  w.Settle();
  EXPECT_EQ(w.gate->Writes().size(), writes);
}

TEST(WalletTest, TheRewardedBallWithoutAVideoShowsTheInfoPopup) {
  EconomyWorld w;
  Loaded(w, "10");
  std::vector<std::string> shown;
  w.assets->showInfo = [&](const std::string& t, const std::string& m) { shown = {t, m}; };
  w.assets->BuyBottle_ads();
  EXPECT_EQ(shown, (std::vector<std::string>{"Advertisement", "Ads Not Ready....Please Try Again Later"}));

  w.assets->rewardedReady = [] { return true; };
  w.assets->showStoreReward = [](std::function<void(bool)> done) { done(true); };
  w.assets->BuyBottle_ads();
  w.Settle();
  EXPECT_EQ(Balls(w.Record()).size(), 2u) << "the drawn ball (or the first unowned) is granted";
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("10")) << "for nothing";
}

TEST(WalletTest, TwoHundredInterleavedCoinChangesEndOnTheExactBalance) {
  EconomyWorld w;
  Loaded(w, "1000");
  const std::int32_t prices[12] = {0, 0, 50, 100, 150, 200, 300, 400, 500, 600, 800, 1000};
  std::mt19937 rng(11);
  std::vector<int> kinds;  // 0 credit, 1 pickup, 2 purchase
  for (int i = 0; i < 100; ++i) kinds.push_back(0);
  for (int i = 0; i < 90; ++i) kinds.push_back(1);
  for (int i = 0; i < 10; ++i) kinds.push_back(2);
  std::shuffle(kinds.begin(), kinds.end(), rng);
  std::int64_t expected = 1000;
  int nextBall = 2;
  for (int kind : kinds) {
    if (kind == 0) {
      int amount = 1 + static_cast<int>(rng() % 50);
      expected += amount;
      w.assets->AddCash("CN", amount);
    } else if (kind == 1) {
      expected += 10;
      w.assets->AddPickupCoins(10);
    } else {
      expected -= prices[nextBall];
      w.assets->BuyBottle(prices[nextBall], nextBall);
      ++nextBall;
    }
    if (rng() % 4 == 0) w.world->Tick();  // some changes start while others are in flight
  }
  w.Settle();
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
  Value coins = w.Record().at("TotalCoin");
  ASSERT_TRUE(coins.IsString()) << "the balance stays decimal text";
  EXPECT_EQ(coins.AsString(), std::to_string(expected));
  EXPECT_EQ(Balls(w.Record()).size(), 11u) << "every purchase kept its ball";
  EXPECT_EQ(w.coinLabels[0]->text, std::to_string(expected));
}

TEST(WalletTest, TheHighScoreWriteKeepsTheStoredBalance) {
  EconomyWorld w;
  Loaded(w, "300");
  w.values->totalCoin = "5";  // a stale local copy
  w.assets->AddCash("CN", 20);
  w.assets->StoreHighScore(42);
  w.Settle();
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("320"));
  EXPECT_EQ(w.Record().at("Trophies"), Value(42));
  EXPECT_EQ(w.values->CurrentTrophy, "42");
}

}  // namespace
}  // namespace ringshot
