// The cloud player record: conversion both ways, the id rule and the purchase layout written
// through the real store.
#include <gtest/gtest.h>

#include "economy/firebase_data.h"
#include "services/embedded_document_store.h"
#include "tests/support/service_pump.h"

namespace ringshot {
namespace {
using services::FieldMap;
using services::Value;

TEST(FirebaseDataTest, ANewRecordWritesAllNineFieldsWithNullStrings) {
  FirebaseData record;
  record.UserId = "A1B2";
  record.TotalCoin = "0";
  FieldMap fields = record.ToFields();
  // Four texts and identifiers, the coin total and four integers make nine. Fields without a value
  // are written as explicit nulls, not left out.
  EXPECT_EQ(fields.size(), 9u);
  EXPECT_TRUE(fields.at("playerName").IsNull());
  EXPECT_TRUE(fields.at("ImageUrl").IsNull());
  EXPECT_TRUE(fields.at("Time").IsNull());
  EXPECT_EQ(fields.at("UserId"), Value("A1B2"));
  EXPECT_EQ(fields.at("TotalCoin"), Value("0"));
  for (const char* name :
       {"Trophies", "LevelCompleted_easy", "LevelCompleted_normal", "LevelCompleted_hard"}) {
    EXPECT_EQ(fields.at(name), Value(0)) << name;
  }
  // Purchase is not part of the record's own fields, so merging a record into a document leaves
  // the purchases already stored there alone.
  EXPECT_EQ(fields.count("Purchase"), 0u);
}

TEST(FirebaseDataTest, ConversionMatchesByExactNameAndKeepsDefaults) {
  FieldMap fields{{"playerName", nullptr},
                  {"UserId", "A1B2"},
                  {"TotalCoin", "250"},
                  {"Trophies", std::int64_t{42}},
                  {"trophies", 999},  // other case: not the field
                  {"Purchase", Value(FirebaseData::ItemGrant("Balls03"))},
                  {"Extra", "ignored"}};
  // Keys without a matching member, here "trophies", "Purchase" and "Extra", are passed over
  // without an error.
  auto data = FirebaseData::FromFields(fields);
  EXPECT_FALSE(data.playerName.has_value());
  EXPECT_EQ(data.UserId, "A1B2");
  EXPECT_EQ(data.TotalCoin, "250");
  EXPECT_EQ(data.Trophies, 42);
  // The map has no such key, so the member keeps its default: 0 for an integer, no value for an
  // optional text.
  EXPECT_EQ(data.LevelCompleted_hard, 0);
  EXPECT_FALSE(data.Time.has_value());
  EXPECT_FALSE(data.ImageUrl.has_value());
}

TEST(FirebaseDataTest, NumbersWhereTextIsExpectedAndBadIntegersAreHandled) {
  // One case per kind of mismatch: a number for a text field, text for an integer field, 2^40
  // where the limit is 2,147,483,647, and a floating-point number with a whole value. The first
  // and last are converted; the other two leave the default 0.
  FieldMap fields{{"TotalCoin", 150},
                  {"Trophies", "12"},
                  {"LevelCompleted_easy", std::int64_t{1} << 40},
                  {"LevelCompleted_normal", 3.0}};
  auto data = FirebaseData::FromFields(fields);
  EXPECT_EQ(data.TotalCoin, "150");
  EXPECT_EQ(data.Trophies, 0) << "text is not an integer field's value";
  EXPECT_EQ(data.LevelCompleted_easy, 0) << "out of the 32-bit range";
  EXPECT_EQ(data.LevelCompleted_normal, 3);
}

TEST(FirebaseDataTest, DocumentIdUsesNameAndIdUnchanged) {
  EXPECT_EQ(FirebaseData::DocumentId("Guest48213", "7F3A"), "Guest48213_7F3A");
  // The name may contain spaces and underscores itself, so an id can't be split back into its
  // parts at the first underscore.
  EXPECT_EQ(FirebaseData::DocumentId("Mary Ann_x", "7F3A"), "Mary Ann_x_7F3A");
  // An empty name still gets the separator, which keeps the id non-empty.
  EXPECT_EQ(FirebaseData::DocumentId("", "7F3A"), "_7F3A");
}

class PlayerRecordStoreTest : public ::testing::Test {
 protected:
  engine::MainThreadQueue queue;
  services::EmbeddedDocumentStore store{":memory:", queue};
  // Built from the store, so it has to be declared after it.
  services::DocumentReference doc =
      store.Collection(FirebaseData::Collection).Document("Guest1_AB");

  // Returns the whole stored document. The read is started first and WaitIdle() then completes it,
  // so writes issued earlier should be waited for before calling this.
  FieldMap Fields() {
    auto r = doc.Read();
    store.WaitIdle();
    return r.Value().ToFieldMap();
  }
  // The result is settled only once the store is idle. A failed ASSERT here leaves this helper
  // alone, not the test that called it.
  void Wait(const services::PendingResult<void>& r) {
    store.WaitIdle();
    ASSERT_TRUE(r.IsSucceeded()) << r.Error();
  }
};

TEST_F(PlayerRecordStoreTest, RecordRoundTripsThroughTheStore) {
  FirebaseData record;
  record.UserId = "AB";
  record.TotalCoin = "0";
  Wait(doc.SetMergeAll(record));
  auto read = doc.Read();
  store.WaitIdle();
  // Nulls written for unset texts come back as empty optionals, so the record survives the trip
  // without turning them into empty strings.
  auto back = read.Value().ToRecord<FirebaseData>();
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->playerName.has_value());
  EXPECT_EQ(back->UserId, "AB");
  EXPECT_EQ(back->TotalCoin, "0");

  // Reading a document that does not exist still gives a value; it is the conversion to a record
  // that reports the absence.
  auto absent = store.Collection("PlayerId").Document("nobody_00").Read();
  store.WaitIdle();
  EXPECT_FALSE(absent.Value().ToRecord<FirebaseData>().has_value());
}

TEST_F(PlayerRecordStoreTest, GrantsKeepTheirLayout) {
  // This field is written first so that the end of the test can show that no grant disturbed it.
  Wait(doc.SetMergeAll(FieldMap{{"TotalCoin", "0"}}));
  Wait(doc.Update(FirebaseData::DefaultBallGrant()));
  Wait(doc.SetMergeAll(FirebaseData::ItemGrant("Balls04")));
  // Granting the default ball again through the store keeps one entry, now "CS", other fields kept.
  Wait(doc.SetMergeAll(FirebaseData::ItemGrant("Balls01")));

  FieldMap fields = Fields();
  EXPECT_EQ(FirebaseData::OwnedBalls(fields), (std::vector<std::string>{"Balls01", "Balls04"}));
  const auto& balls = fields.at("Purchase").AsMap().at("Balls").AsMap();
  // ItemId and Price come from the default grant and survive the second one, which replaces
  // currency alone: the merge goes down to single fields inside the entry.
  EXPECT_EQ(balls.at("Balls01"),
            Value(FieldMap{{"ItemId", "Balls01"}, {"Price", 0}, {"currency", "CS"}}));
  // A plain item grant stores nothing but the currency; the item's id is the map key.
  EXPECT_EQ(balls.at("Balls04"), Value(FieldMap{{"currency", "CS"}}));
  EXPECT_EQ(fields.at("TotalCoin"), Value("0"));
}

TEST(FirebaseDataOwned, PurchaseWithoutBallsOwnsNothing) {
  // Three shapes are accepted as owning nothing: a Purchase without "Balls", a Purchase that is
  // not a map, and no Purchase at all.
  EXPECT_TRUE(FirebaseData::OwnedBalls({{"Purchase", Value(FieldMap{})}}).empty());
  EXPECT_TRUE(FirebaseData::OwnedBalls({{"Purchase", "broken"}}).empty());
  EXPECT_TRUE(FirebaseData::OwnedBalls({}).empty());
}

}  // namespace
}  // namespace ringshot
