// The catalog and inventory sync: prices, owned balls, the default-ball grant, and the load of
// the record into the labels.
#include <gtest/gtest.h>

#include "economy/pref_manager.h"
#include "tests/economy/economy_world.h"

namespace ringshot {
namespace {

using services::FieldMap;
using testing::EconomyOptions;
using testing::EconomyWorld;

// An empty list still gives a Purchase field with an empty Balls map. That differs from a record
// without Purchase, which would be given the default ball.
FieldMap Owning(std::initializer_list<const char*> balls, const char* coins = "100") {
  FieldMap owned;
  for (const char* b : balls) owned[b] = FieldMap{{"currency", "CS"}};
  return FieldMap{{"TotalCoin", coins}, {"Trophies", 7}, {"Purchase", FieldMap{{"Balls", owned}}}};
}

TEST(SyncTest, ANewPlayerGetsARecordAndTheDataLoads) {
  EconomyWorld w;
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
  FieldMap record = w.Record();
  EXPECT_EQ(record.at("TotalCoin"), services::Value("0"));
  EXPECT_EQ(record.at("UserId"), services::Value("P1"));
  EXPECT_EQ(record.count("Purchase"), 0u) << "a new record has no Purchase";
  EXPECT_EQ(w.coinLabels[0]->text, "0");
  EXPECT_EQ(w.coinLabels[1]->text, "0");
  EXPECT_EQ(w.trophyLabel->text, "0");
  EXPECT_EQ(w.values->totalCoin, "0");
  // The new record has no Purchase either, yet the default-ball grant must not run for it. That
  // grant is for a record that was already there without the field.
  EXPECT_FALSE(w.assets->given);
  // The free balls open from the catalog alone.
  EXPECT_TRUE(w.assets->bact[0]);
  // Slots count from zero and ball names from one: slot 1 is Balls02 and slot 11 is Balls12.
  EXPECT_TRUE(w.assets->bact[1]);
  EXPECT_FALSE(w.assets->bact[2]);
  EXPECT_EQ(w.assets->bcost[11], 1000);
}

TEST(SyncTest, PricesStoredAsNumberOrTextAreTheSame) {
  EconomyOptions o;
  FieldMap balls = o.catalog.at("Balls").AsMap();
  balls["Balls03"] = FieldMap{{"Price", 150}};
  balls["Balls04"] = FieldMap{{"Price", "150"}};
  balls["Balls05"] = FieldMap{{"Colour", "red"}};  // no price: free
  balls["Balls99"] = FieldMap{{"Price", 5}};       // no such ball
  o.catalog["Balls"] = balls;
  EconomyWorld w(o);
  // Balls12 fills slot 11. Balls77 has no slot, and neither has Balls99 in the catalog, so both
  // must be passed over without stopping the load.
  w.PutRecord(Owning({"Balls12", "Balls77"}));
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
  EXPECT_EQ(w.assets->bcost[2], 150);
  EXPECT_EQ(w.assets->bcost[3], 150);
  EXPECT_EQ(w.assets->bcost[4], 0);
  EXPECT_TRUE(w.assets->bact[4]);
  EXPECT_EQ(w.assets->bottlename[4], "Balls05");
  EXPECT_TRUE(w.assets->bact[11]);
  EXPECT_EQ(w.assets->bitemname[11], "Balls12");
  // The two name lists have different sources: bottlename is filled from the catalog, bitemname
  // only for balls the record owns. Balls11 is for sale but not owned, so its entry here stays
  // empty.
  EXPECT_EQ(w.assets->bitemname[10], "");
  EXPECT_EQ(w.coinLabels[0]->text, "100");
  EXPECT_EQ(w.values->CurrentTrophy, "7");
}

TEST(SyncTest, APriceThatIsNoIntegerStopsTheSyncAndOffersARetry) {
  EconomyOptions o;
  FieldMap balls = o.catalog.at("Balls").AsMap();
  balls["Balls03"] = FieldMap{{"Price", "cheap"}};
  o.catalog["Balls"] = balls;
  EconomyWorld w(o);
  w.PutRecord(Owning({}));
  ASSERT_TRUE(w.RunUntil([&] { return w.loadFailed->ActiveSelf(); }));
  EXPECT_FALSE(w.assets->inventoryloaded);
  EXPECT_FALSE(w.loading->ActiveSelf()) << "play stays possible";
  // The player data load comes after the catalog sync, so a bad price stops the chain before the
  // balance is read and totalCoin keeps its initial empty text.
  EXPECT_EQ(w.values->totalCoin, "") << "the player data load did not run";
}

TEST(SyncTest, SyncingTwiceLeavesWhatOneSyncLeaves) {
  EconomyWorld w;
  w.PutRecord(Owning({"Balls04", "Balls09"}));
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
  auto cost = w.assets->bcost;
  auto act = w.assets->bact;
  auto names = w.assets->bottlename;
  auto owned = w.assets->bitemname;
  FieldMap record = w.Record();
  // The flag is cleared by hand so that the wait below sees the second sync finish, not the first.
  w.assets->inventoryloaded = false;
  w.assets->GetItems();
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
  EXPECT_EQ(w.assets->bcost, cost);
  EXPECT_EQ(w.assets->bact, act);
  EXPECT_EQ(w.assets->bottlename, names);
  EXPECT_EQ(w.assets->bitemname, owned);
  // The stored record must match too: a repeated sync may not grant or rewrite anything.
  EXPECT_EQ(w.Record(), record);
}

TEST(SyncTest, ARecordWithoutBallsOwnsOnlyTheFreeBallsAndGetsNoDefault) {
  // Two shapes without balls: an empty Purchase, and one that holds only another kind of item. In
  // both the field exists, and that alone keeps the default-ball grant away.
  for (FieldMap purchase : {FieldMap{}, FieldMap{{"Themes", FieldMap{{"Dark", FieldMap{}}}}}}) {
    EconomyWorld w;
    w.PutRecord(FieldMap{{"TotalCoin", "5"}, {"Purchase", purchase}});
    ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
    EXPECT_EQ(w.Record().at("Purchase"), services::Value(purchase)) << "no default-ball grant";
    EXPECT_FALSE(w.assets->given);
    // The check starts at slot 2 because the first two balls are free and open without being
    // owned.
    for (int i = 2; i < 12; ++i) EXPECT_FALSE(w.assets->bact[i]) << i;
  }
}

TEST(SyncTest, ARecordWithoutPurchaseGetsTheDefaultBallOnceAndThenRetriesTheRead) {
  EconomyWorld w;
  w.PutRecord(FieldMap{{"TotalCoin", "30"}});
  // A different ball is selected beforehand, so the checks below can show that the grant replaces
  // the selection, both in memory and in the preferences.
  w.values->currentBottle = "Balls07";
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
  FieldMap entry = w.Record().at("Purchase").AsMap().at("Balls").AsMap().at("Balls01").AsMap();
  EXPECT_EQ(entry, (FieldMap{{"ItemId", "Balls01"}, {"Price", 0}, {"currency", "CN"}}));
  EXPECT_TRUE(w.assets->given);
  EXPECT_EQ(w.values->currentBottle, "Balls01");
  EXPECT_EQ(PrefManager::GetString(PrefKeys::CurrentBalls), "Balls01");

  // Someone else's write removes "Purchase": the next read does not grant again, it looks
  // again every 3 seconds until "Purchase" is back.
  w.PutRecord(FieldMap{{"TotalCoin", "30"}});
  w.assets->inventoryloaded = false;
  // Only writes made after this point count, which leaves out the grant above.
  std::size_t writes = w.gate->Writes().size();
  w.assets->GetUserInventory();
  // Staying below the 3-second interval shows that the missing field does not count as loaded.
  w.RunUntil([] { return false; }, 75);  // 2.5 s
  EXPECT_FALSE(w.assets->inventoryloaded);
  EXPECT_EQ(w.gate->Writes().size(), writes) << "no second default-ball grant";
  w.PutRecord(FieldMap{{"TotalCoin", "30"},
                       {"Purchase", FieldMap{{"Balls", FieldMap{{"Balls01", FieldMap{}}}}}}});
  // The next look is due about 90 frames after the read. 75 have passed, so 30 more take the wait
  // beyond it.
  EXPECT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }, 30));
}

TEST(SyncTest, AFailedRecordCreationBacksOffWithAGrowingDelay) {
  EconomyWorld w;
  w.gate->failPlayerWrites = 4;
  // The limit is 40 seconds at 30 frames each, room for four growing delays.
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }, 30 * 40));
  std::vector<double> attempts;
  // UserId marks the writes that create the record, so other player writes are left out of the
  // timing.
  for (const auto& write : w.gate->Writes())
    if (write.fields.count("UserId")) attempts.push_back(write.unscaledTime);
  ASSERT_EQ(attempts.size(), 5u) << "four failures, then one creation that lands";
  for (std::size_t i = 1; i < attempts.size(); ++i) {
    double gap = attempts[i] - attempts[i - 1];
    // Attempt i comes after i failures, so the gap before it must match the delay for that many.
    // For example, the gap between the first two attempts is compared with
    // CreationBackoffSeconds(1).
    double expected = AssetsManager::CreationBackoffSeconds(static_cast<int>(i));
    EXPECT_NEAR(gap, expected, 0.2) << "attempt " << i;
  }
  // A success resets the failure count, so a later failure would start again from the shortest
  // delay.
  EXPECT_EQ(w.assets->CreationFailures(), 0);
  EXPECT_TRUE(w.RecordExists());
}

}  // namespace
}  // namespace ringshot
