// The document engine's contract, on SQLite and on PostgreSQL alike.
#include "server/pg/pg_document_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "backend/sqlite/sqlite_document_engine.h"
#include "tests/pg/pg_environment.h"

namespace ringshot::server::pg {
namespace {
using backend::DocumentEngine;
using services::FieldMap;
using services::Value;
using services::WriteMode;
using testing::Store;

// Checks the write modes, ids, limits and concurrent merges of a document store through the
// DocumentEngine interface, once on SQLite and once on PostgreSQL. Each test writes by collection
// and id, then reads the document back, because a refused write must also leave the stored fields
// as they were. A separate test opens the PostgreSQL engine on a dead address and expects failed
// results instead of exceptions.
class DocumentContract : public ::testing::TestWithParam<Store> {
 protected:
  testing::StoreLocation where{GetParam()};
  // Limits are fixed when an engine is built, so a test that needs others calls this again and
  // replaces the fixture's engine. The location must be declared first, since the member below
  // calls this during construction.
  std::unique_ptr<DocumentEngine> Make(services::DocumentLimits limits = {}) {
    if (where.kind == Store::Sqlite) {
      return std::make_unique<backend::SqliteDocumentEngine>(
          where.SqliteFile("store.sqlite"), backend::DocumentEngineSettings{4, limits, 10000});
    }
    return std::make_unique<PgDocumentEngine>(where.url, PgDocumentSettings{4, limits});
  }
  std::unique_ptr<DocumentEngine> engine = Make();
};

TEST_P(DocumentContract, SetMergeUpdateAndDeleteKeepTheirRules) {
  ASSERT_TRUE(engine->Ok()) << engine->OpenError();
  EXPECT_FALSE(engine->Read("Players", "p1").fields.has_value());
  ASSERT_TRUE(
      engine->Write("Players", "p1", {{"coins", 5}, {"bag", FieldMap{{"red", 1}}}}, WriteMode::Set)
          .Ok());
  // Only "blue" is sent, so "coins" and the nested "red" survive only if the merge descends into
  // the map and leaves unnamed fields alone.
  ASSERT_TRUE(
      engine->Write("Players", "p1", {{"bag", FieldMap{{"blue", 2}}}}, WriteMode::MergeAll).Ok());
  auto merged = engine->Read("Players", "p1");
  ASSERT_TRUE(merged.fields.has_value());
  EXPECT_EQ(merged.fields->at("coins"), Value(5));
  EXPECT_EQ(merged.fields->at("bag"), Value(FieldMap{{"red", 1}, {"blue", 2}}))
      << "a merge goes into nested maps";

  ASSERT_TRUE(
      engine->Write("Players", "p1", {{"bag", FieldMap{{"green", 3}}}}, WriteMode::Update).Ok());
  EXPECT_EQ(engine->Read("Players", "p1").fields->at("bag"), Value(FieldMap{{"green", 3}}))
      << "an update replaces whole top-level fields";
  EXPECT_FALSE(engine->Write("Players", "nobody", {{"a", 1}}, WriteMode::Update).Ok());
  EXPECT_FALSE(engine->Read("Players", "nobody").fields.has_value())
      << "a failed update writes nothing";

  // Set replaces the whole document, so "bag" must be gone afterwards even though this write does
  // not mention it.
  ASSERT_TRUE(engine->Write("Players", "p1", {{"only", true}}, WriteMode::Set).Ok());
  EXPECT_EQ(*engine->Read("Players", "p1").fields, (FieldMap{{"only", true}}));
  ASSERT_TRUE(engine->Delete("Players", "p1").Ok());
  EXPECT_FALSE(engine->Read("Players", "p1").fields.has_value());
}

TEST_P(DocumentContract, OddIdsAreStoredLiterallyAndKeptApart) {
  // The explicit length 8 keeps the byte after the NUL character; without it the string would end
  // at "nul". The 1500-byte id is accepted here, while the limits test expects 1501 to be refused.
  // The pair "a" and "A" would collide in a store that ignores case.
  const std::vector<std::string> ids = {"a'b\"c",
                                        "x/y",
                                        "with space",
                                        "caf\xc3\xa9 \xe2\x98\x83",
                                        std::string("nul\0byte", 8),
                                        "bad\xff utf8",
                                        "%_*",
                                        std::string(1500, 'z'),
                                        "a",
                                        "A"};
  // All ids are written before any is read, so two that collide show up as a wrong number: if "A"
  // overwrote "a", reading index 8 would give 9.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(
        engine->Write("Odd \"coll\"", ids[i], {{"n", static_cast<int>(i)}}, WriteMode::Set).Ok())
        << i;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto read = engine->Read("Odd \"coll\"", ids[i]);
    ASSERT_TRUE(read.fields.has_value()) << i;
    EXPECT_EQ(read.fields->at("n"), Value(static_cast<int>(i))) << i;
  }
  EXPECT_FALSE(engine->Read("Odd \"coll\"", "%").fields.has_value()) << "no pattern matching";
}

TEST_P(DocumentContract, LimitsRefuseAndWriteNothing) {
  services::DocumentLimits small;
  small.maxBytes = 64;
  engine = Make(small);
  EXPECT_FALSE(engine->Write("C", std::string(1501, 'z'), {{"a", 1}}, WriteMode::Set).Ok());
  EXPECT_FALSE(engine->Write("", "id", {{"a", 1}}, WriteMode::Set).Ok());
  ASSERT_TRUE(engine->Write("C", "d", {{"a", "short"}}, WriteMode::Set).Ok());
  // The existing field fits within 64 bytes, but adding 100 more does not. The read that follows
  // shows that the refused merge left the old document whole.
  EXPECT_FALSE(engine->Write("C", "d", {{"b", std::string(100, 'x')}}, WriteMode::MergeAll).Ok());
  EXPECT_EQ(*engine->Read("C", "d").fields, (FieldMap{{"a", "short"}}));

  // All or nothing: a bad write in a batch leaves the good one out too.
  auto all = engine->WriteAll({{"C", "e", {{"a", 1}}, WriteMode::Set},
                               {"C", "f", {{"a", std::string(100, 'x')}}, WriteMode::Set}});
  EXPECT_FALSE(all.Ok());
  // Document "e" would be accepted alone, so its absence shows that it was dropped together with
  // the oversized "f".
  EXPECT_FALSE(engine->Read("C", "e").fields.has_value());
}

TEST_P(DocumentContract, ConcurrentMergesOfOneDocumentAllLand) {
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The writer number is captured by value, because the loop changes its variable while earlier
    // threads are still running. The engine is shared, so its calls must bear being made from
    // several threads at once.
    writers.emplace_back([&, i] {
      for (int j = 0; j < 5; ++j) {
        auto out =
            engine->Write("C", "shared", {{"w" + std::to_string(i) + "_" + std::to_string(j), i}},
                          WriteMode::MergeAll);
        EXPECT_TRUE(out.Ok()) << out.error;
      }
    });
  }
  for (auto& t : writers) t.join();
  auto read = engine->Read("C", "shared");
  ASSERT_TRUE(read.fields.has_value());
  // Eight writers add five differently named fields each, so 40 must remain. Two merges that
  // started from the same old document, with one overwriting the other, would leave fewer.
  EXPECT_EQ(read.fields->size(), static_cast<std::size_t>(kWriters * 5)) << "no merge was lost";
}

INSTANTIATE_TEST_SUITE_P(Stores, DocumentContract,
                         ::testing::Values(Store::Sqlite, Store::Postgres), testing::StoreName);

TEST(PgDocumentEngine, AnUnreachableDatabaseIsReportedNotThrown) {
  PgDocumentEngine engine("postgresql://nobody@127.0.0.1:1/none?connect_timeout=2");
  EXPECT_FALSE(engine.Ok());
  EXPECT_NE(engine.OpenError().find("cannot open"), std::string::npos);
  // The failed open is remembered or met again, but either way reads and writes must return an
  // error result. An exception from either would fail this test.
  EXPECT_FALSE(engine.Read("C", "d").Ok());
  EXPECT_FALSE(engine.Write("C", "d", {{"a", 1}}, WriteMode::Set).Ok());
}

}  // namespace
}  // namespace ringshot::server::pg
