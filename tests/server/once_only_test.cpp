// Once-only answers: kept for exactly the keeping time, on the world's store, a few per player.
#include <gtest/gtest.h>

#include "server/idempotency.h"
#include "services/sqlite_document_engine.h"
#include "tests/support/temp_dir.h"

namespace ringshot::server {
namespace {

TEST(OnceOnly, AnAnswerIsKeptForTheKeepingTimeAndNotASecondLonger) {
  testing::TempDir dir("once-only");
  services::SqliteDocumentEngine store((dir.Path() / "world.db").string());
  std::int64_t now = 1'000'000;
  OnceOnly once(store, std::chrono::seconds(3600), [&] { return now; });
  EXPECT_FALSE(once.Find("p1", "key-00000001"));
  ASSERT_TRUE(once.Keep("p1", "key-00000001", {200, R"({"applied":true})"}));

  now += 3599;  // the last second it is kept
  auto repeat = once.Find("p1", "key-00000001");
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->status, 200);
  EXPECT_EQ(repeat->body, R"({"applied":true})");
  EXPECT_FALSE(once.Find("p2", "key-00000001")) << "another player's key is another key";

  now += 1;  // the keeping time is over: the key is new again
  EXPECT_FALSE(once.Find("p1", "key-00000001"));

  // Answers past their time go when the next is kept; so does the oldest past the count.
  OnceOnly few(store, std::chrono::seconds(3600), [&] { return now; }, 2);
  ASSERT_TRUE(few.Keep("p1", "key-00000002", {200, "a"}));
  now += 1;
  ASSERT_TRUE(few.Keep("p1", "key-00000003", {200, "b"}));
  now += 1;
  ASSERT_TRUE(few.Keep("p1", "key-00000004", {409, "c"}));
  EXPECT_FALSE(few.Find("p1", "key-00000002"));
  EXPECT_EQ(few.Find("p1", "key-00000003")->body, "b");
  EXPECT_EQ(few.Find("p1", "key-00000004")->status, 409);
  auto stored = store.Read(OnceOnly::kCollection, "p1");
  ASSERT_TRUE(stored.fields);
  EXPECT_EQ(stored.fields->size(), 2u);
}

TEST(OnceOnly, KeysAndWhichAnswersAreKept) {
  for (const char* good : {"abcdefgh", "0123456789abcdef-1798272736262342-1", "A_b-C_d-E"})
    EXPECT_TRUE(OnceOnly::ValidKey(good)) << good;
  for (const std::string& bad : {std::string("short"), std::string(101, 'a'), std::string("has space here"),
                                std::string("quote\"inside"), std::string("slash/inside")})
    EXPECT_FALSE(OnceOnly::ValidKey(bad)) << bad;
  // Applied or refused for good is kept; a missing ticket, a full server or a failing store is
  // not, so the repeat is tried afresh.
  for (int status : {200, 201, 400, 403, 404, 409}) EXPECT_TRUE(OnceOnly::Keeps(status)) << status;
  for (int status : {401, 429, 500, 503}) EXPECT_FALSE(OnceOnly::Keeps(status)) << status;
}

}  // namespace
}  // namespace ringshot::server
