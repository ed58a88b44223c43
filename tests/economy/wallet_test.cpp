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

// A missing Purchase and a missing Balls map both give an empty map, so callers can count balls
// without checking the record's shape first.
FieldMap Balls(const FieldMap& record) {
  auto p = record.find("Purchase");
  if (p == record.end()) return {};
  auto b = p->second.AsMap().find("Balls");
  return b == p->second.AsMap().end() ? FieldMap{} : b->second.AsMap();
}

// Errors the game logs while the test runs.
class ErrorLines {
 public:
  // The sink captures this object, so it must be removed before the object goes, which the
  // destructor does. Only lines logged during its lifetime are kept; the tests create it after the
  // load to leave out start-up messages.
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
  // Balls01 is added to whatever the caller lists, so the stored map always holds at least one
  // ball and the size checks below count it. The map is a copy, so the caller's list does not
  // change.
  owned["Balls01"] = FieldMap{{"currency", "CN"}};
  w.PutRecord(
      FieldMap{{"TotalCoin", coins}, {"Trophies", 3}, {"Purchase", FieldMap{{"Balls", owned}}}});
  // Waiting for the loading screen as well means that a screen seen later belongs to a reload the
  // test itself caused.
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
}

TEST(WalletTest, ACreditIsStoredAsTextAndShownOnEveryLabel) {
  EconomyWorld w;
  Loaded(w, "95");
  w.assets->AddCash("CN", 10);
  w.Settle();
  // The stored text has to be added as a number and written back as text: "95" and 10 give "105".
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
  // Each case pairs a stored record with one change and a part of the error it must log. No record
  // means that the document is deleted. In the last case 2147483000 + 1000 = 2147484000, which is
  // above the 32-bit maximum of 2147483647.
  const Case cases[] = {
      {"credit on a missing record", std::nullopt, [](AssetsManager& a) { a.AddCash("CN", 10); },
       "is missing"},
      {"spend on a missing record", std::nullopt, [](AssetsManager& a) { a.BuyBottle(50, 2); },
       "is missing"},
      {"credit on a balance that is no number", FieldMap{{"TotalCoin", "12a"}},
       [](AssetsManager& a) { a.AddCash("CN", 10); }, "not a decimal integer"},
      {"spend on a balance that is no number", FieldMap{{"TotalCoin", ""}},
       [](AssetsManager& a) { a.BuyBottle(50, 2); }, "not a decimal integer"},
      {"a currency other than coins", FieldMap{{"TotalCoin", "40"}},
       [](AssetsManager& a) { a.AddCash("CS", 10); }, "is not CN"},
      {"a credit past the 32-bit range", FieldMap{{"TotalCoin", "2147483000"}},
       [](AssetsManager& a) { a.AddCash("CN", 1000); }, "32-bit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EconomyWorld w;
    // The load leaves 500 in the local copy, which would cover each change here. The refusals
    // therefore have to come from the stored record, which is replaced or deleted only afterwards.
    Loaded(w, "500");
    if (c.record)
      w.PutRecord(*c.record);
    else
      w.embedded->Engine().Delete("PlayerId", w.DocumentId());
    // The comparison starts from the record after it was replaced, so a change that is refused
    // must leave exactly this behind.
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
  // Writes made during the load are counted first, so that the wait below ends on the purchase's
  // own write.
  std::size_t writes = w.gate->Writes().size();
  w.assets->BuyBottle(50, 2);
  ASSERT_TRUE(w.RunUntil([&] { return w.gate->Writes().size() > writes; }));
  // The debit and the ball are looked up in this single write: 120 - 50 = 70 beside Balls03, the
  // ball in slot 2. Two separate writes could leave one without the other if the game stopped
  // between them.
  auto write = w.gate->Writes().back();
  EXPECT_EQ(write.fields.at("TotalCoin"), Value("70"));
  EXPECT_EQ(Balls(write.fields).at("Balls03"), Value(FieldMap{{"currency", "CS"}}));
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("70"));
  EXPECT_EQ(Balls(w.Record()).count("Balls01"), 1u) << "the merge keeps the other balls";

  // The reload has to be seen starting before its end is awaited, or the flag from the first load
  // would pass for it.
  EXPECT_TRUE(w.RunUntil([&] { return !w.assets->inventoryloaded; }))
      << "the grant starts a full reload";
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
  EXPECT_TRUE(w.assets->bact[2]);
  EXPECT_EQ(w.coinLabels[0]->text, "70");
  EXPECT_TRUE(w.RunUntil([&] { return w.fireworksBuilt == 12; }, 10));
  EXPECT_EQ(w.assets->FireworksPlayed(), 12);
  // Two more seconds show both that the last firework is removed and that no thirteenth is built.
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
  // The refused spend must not add a Purchase field either, so the whole record is compared.
  EXPECT_EQ(w.Record(), (FieldMap{{"TotalCoin", "40"}}));
  EXPECT_EQ(w.coinLabels[0]->text, "40");
  EXPECT_EQ(w.values->totalCoin, "40");
  // The player is told through the low-amount panel. It is hidden again before the second
  // purchase.
  EXPECT_TRUE(w.lowAmount->ActiveSelf());
  EXPECT_TRUE(errors.Has("does not cover"));
  EXPECT_FALSE(w.assets->bact[2]);

  w.assets->HideLowamount();
  w.PutRecord(FieldMap{{"TotalCoin", "50"}});  // exactly the price: the spend lands on 0
  // This record has no Purchase at all, so the spend also has to create the map that holds the
  // ball.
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
  // The store's behaviour is scripted before the purchase because it applies to the requests that
  // follow.
  w.store->AnswerLateNext();  // the read, held back
  w.store->FailNext("offline");
  w.assets->BuyBottle(50, 2);
  w.Settle();
  // The first Settle runs with the answer still held. Releasing it lets the purchase reach its
  // failure, and the second Settle lets the result arrive before anything is checked.
  w.store->Release();
  w.Settle();
  EXPECT_EQ(w.Record(), before);
  EXPECT_TRUE(errors.Has("offline"));
  EXPECT_FALSE(w.assets->bact[2]);
  EXPECT_FALSE(w.loading->ActiveSelf());
  // Fireworks play some time after a purchase, so three seconds are allowed for any that were
  // started by mistake.
  w.RunUntil([] { return false; }, 90);
  EXPECT_EQ(w.fireworksBuilt, 0);
}

TEST(WalletTest, OnePurchaseChargesOnce) {
  struct Case {
    const char* name;
    bool heldElsewhere;  // the record holds the ball already, the local flags do not know it yet
    int confirmations;
  };
  const Case cases[] = {
      {"a double confirmation before anything came back", false, 2},
      {"a triple confirmation", false, 3},
      {"a ball bought on another device", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EconomyWorld w;
    // 100 coins would pay for the ball twice, so a second charge could not be stopped by the
    // balance: it would leave 0 instead of 50.
    Loaded(w, "100");
    if (c.heldElsewhere) {
      // Only the stored record gains the ball. The local flags keep what the load saw, so the
      // purchase starts as if the ball were still for sale.
      FieldMap record = w.Record();
      FieldMap balls = Balls(record);
      balls["Balls03"] = FieldMap{{"currency", "CS"}};
      record["Purchase"] = FieldMap{{"Balls", balls}};
      w.PutRecord(record);
    }
    ASSERT_FALSE(w.assets->bact[2]);
    // The confirmations follow each other without a frame between them, so the later ones arrive
    // before the first has any result.
    for (int i = 0; i < c.confirmations; ++i) w.assets->BuyBottle(50, 2);
    w.Settle();
    ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
    // A ball that the record already holds costs nothing, so the balance stays at 100; otherwise
    // exactly one price of 50 is taken.
    EXPECT_EQ(w.StoredCoins(), c.heldElsewhere ? "100" : "50");
    // Two balls: Balls01 from Loaded and Balls03.
    EXPECT_EQ(Balls(w.Record()).size(), 2u);
    EXPECT_EQ(Balls(w.Record()).count("Balls03"), 1u);
    EXPECT_EQ(w.coinLabels[0]->text, w.StoredCoins());
    EXPECT_TRUE(w.assets->bact[2]) << "the card opens, from the record";
  }
}

// The free-ball video: a draw over every ball; an owned one in the first five stands for the
// first ball not owned, an owned one beyond gives nothing. The player is told which happened.
TEST(WalletTest, TheVideoDrawGrantsByItsRuleAndSaysWhatItGave) {
  struct Case {
    const char* name;
    std::vector<const char*> owned;
    int drawn;
    const char* granted;  // nullptr: nothing
    const char* message;
    bool offline = false;
  };
  // Every ball but Balls01, which Loaded adds itself.
  std::vector<const char*> all;
  for (const char* b : {"Balls02", "Balls03", "Balls04", "Balls05", "Balls06", "Balls07", "Balls08",
                        "Balls09", "Balls10", "Balls11", "Balls12"})
    all.push_back(b);
  // The draw is a slot number. Slot 8 is Balls09, not owned, so it is granted. Slot 2 is Balls03,
  // owned and in the first five: the search passes the two free balls, Balls03 and Balls04, and
  // gives Balls05. Slot 6 is Balls07, owned but past the first five, so nothing is given. With
  // every ball owned, slot 1 finds no substitute and gets a message of its own.
  const Case cases[] = {
      {"an unowned ball", {"Balls03"}, 8, "Balls09", AssetsManager::kDrawWonMessage},
      {"an owned ball in the first five",
       {"Balls03", "Balls04", "Balls07"},
       2,
       "Balls05",
       AssetsManager::kDrawWonMessage},
      {"an owned ball beyond",
       {"Balls03", "Balls04", "Balls07"},
       6,
       nullptr,
       AssetsManager::kDrawOwnedMessage},
      {"every ball owned", all, 1, nullptr, AssetsManager::kDrawAllOwnedMessage},
      {"the record cannot be read",
       {"Balls03"},
       8,
       nullptr,
       AssetsManager::kDrawFailedMessage,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EconomyWorld w;
    FieldMap owned;
    for (const char* b : c.owned) owned[b] = FieldMap{};
    Loaded(w, "10", owned);
    std::vector<std::string> shown;
    w.assets->showInfo = [&](const std::string& t, const std::string& m) { shown = {t, m}; };
    w.assets->choosenitem = "Balls03";  // what a purchase earlier in the session leaves behind
    std::size_t writes = w.gate->Writes().size();
    if (c.offline) w.store->FailNext("offline");
    w.assets->GrantDrawnBall(c.drawn);
    w.Settle();
    // The message can come later than the store's answer, because a grant reloads the data first,
    // so the test waits up to three seconds for it.
    ASSERT_TRUE(w.RunUntil([&] { return !shown.empty(); }, 90));
    EXPECT_EQ(shown, (std::vector<std::string>{AssetsManager::kDrawTitle, c.message}));
    FieldMap balls = Balls(w.Record());
    if (c.granted) {
      EXPECT_EQ(balls.count(c.granted), 1u);
      // The two extra balls are Balls01 from Loaded and the one granted. With three owned at the
      // start, the record ends with five.
      EXPECT_EQ(balls.size(), c.owned.size() + 2);
      EXPECT_FALSE(w.loading->ActiveSelf()) << "the word comes once the store has reloaded";
    } else {
      EXPECT_EQ(w.gate->Writes().size(), writes) << "nothing granted, nothing written";
    }
    EXPECT_EQ(w.StoredCoins(), "10") << "a draw costs nothing";
  }
}

TEST(WalletTest, TheRewardedBallWithoutAVideoShowsTheInfoPopup) {
  EconomyWorld w;
  Loaded(w, "10");
  std::vector<std::string> shown;
  w.assets->showInfo = [&](const std::string& t, const std::string& m) { shown = {t, m}; };
  // No video has been made ready yet, so the popup has to appear within the call, with no frame
  // run.
  w.assets->BuyBottle_ads();
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Advertisement", "Ads Not Ready....Please Try Again Later"}));

  // The first message is cleared, or the wait below would end at once on the old text.
  shown.clear();
  w.assets->rewardedReady = [] { return true; };
  w.assets->showStoreReward = [](std::function<void(bool)> done) { done(true); };
  w.assets->BuyBottle_ads();
  w.Settle();
  ASSERT_TRUE(w.RunUntil([&] { return !shown.empty(); }, 90));
  // Only the two free balls are open, so whatever the draw, a ball is granted.
  EXPECT_EQ(Balls(w.Record()).size(), 2u);
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("10")) << "for nothing";
  EXPECT_EQ(shown,
            (std::vector<std::string>{AssetsManager::kDrawTitle, AssetsManager::kDrawWonMessage}));
}

TEST(WalletTest, WithEveryBallOwnedTheVideoSaysSo) {
  EconomyWorld w;
  FieldMap owned;
  // Names are padded to two digits, so 9 gives Balls09 and 10 gives Balls10. With Balls01 from
  // Loaded, all twelve balls are owned, and whichever is drawn, nothing is left to grant.
  for (int i = 2; i <= 12; ++i)
    owned[(i < 10 ? "Balls0" : "Balls") + std::to_string(i)] = FieldMap{};
  Loaded(w, "10", owned);
  std::vector<std::string> shown;
  w.assets->showInfo = [&](const std::string& t, const std::string& m) { shown = {t, m}; };
  w.assets->rewardedReady = [] { return true; };
  w.assets->showStoreReward = [](std::function<void(bool)> done) { done(true); };
  std::size_t writes = w.gate->Writes().size();
  w.assets->BuyBottle_ads();
  w.Settle();
  EXPECT_EQ(w.gate->Writes().size(), writes);
  EXPECT_FALSE(shown.empty()) << "the watched video is not met with silence";
}

TEST(WalletTest, TwoHundredInterleavedCoinChangesEndOnTheExactBalance) {
  EconomyWorld w;
  Loaded(w, "1000");
  // Prices by slot, with 0 for the two free balls. The ten bought here, slots 2 to 11, cost 4100
  // together.
  const std::int32_t prices[12] = {0, 0, 50, 100, 150, 200, 300, 400, 500, 600, 800, 1000};
  // The expected balance assumes that no purchase is refused. The start and the pickups give 1900,
  // and 100 credits of 1 to 50 coins must bring in the rest in time for each purchase. The fixed
  // seed sets both the order and the amounts, so another seed or other counts could leave a
  // purchase uncovered and fail the test.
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
      // Pickups enter by a different call from credits but must end up in the same balance without
      // overwriting changes still on their way.
      w.assets->AddPickupCoins(10);
    } else {
      expected -= prices[nextBall];
      w.assets->BuyBottle(prices[nextBall], nextBall);
      // Each purchase takes the next ball, so none is turned away as already owned.
      ++nextBall;
    }
    // About one change in four is followed by a frame. The others pile up, and a change computed
    // from a balance read before an earlier one landed would lose coins.
    if (rng() % 4 == 0) w.world->Tick();  // some changes start while others are in flight
  }
  w.Settle();
  // The purchases start reloads, so the labels are checked only after the last of them has ended.
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
  Value coins = w.Record().at("TotalCoin");
  ASSERT_TRUE(coins.IsString()) << "the balance stays decimal text";
  EXPECT_EQ(coins.AsString(), std::to_string(expected));
  // Eleven balls: Balls01 from Loaded and the ten bought. Balls02 is free and open but was never
  // written to the record.
  EXPECT_EQ(Balls(w.Record()).size(), 11u) << "every purchase kept its ball";
  EXPECT_EQ(w.coinLabels[0]->text, std::to_string(expected));
}

TEST(WalletTest, TheHighScoreWriteKeepsTheStoredBalance) {
  EconomyWorld w;
  Loaded(w, "300");
  // If the score write sent this local copy along, the stored balance would become 5. The result
  // has to be 300 + 20 = 320.
  w.values->totalCoin = "5";  // a stale local copy
  w.assets->AddCash("CN", 20);
  // No frame runs between the credit and the score, so both are under way together and neither may
  // undo the other's field.
  w.assets->StoreHighScore(42);
  w.Settle();
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("320"));
  // The score replaces the 3 trophies that Loaded stored. It is kept as a number, unlike the
  // balance, while the local copy below is text.
  EXPECT_EQ(w.Record().at("Trophies"), Value(42));
  EXPECT_EQ(w.values->CurrentTrophy, "42");
}

}  // namespace
}  // namespace ringshot
