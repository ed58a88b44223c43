// Once-only answers: kept for exactly the keeping time, on the world's store, a few per player.
#include <gtest/gtest.h>

#include "backend/sqlite/sqlite_document_engine.h"
#include "server/idempotency.h"
#include "server_fixture.h"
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
  OnceOnly few(
      store, std::chrono::seconds(3600), [&] { return now; }, 2);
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
  for (const std::string& bad :
       {std::string("short"), std::string(101, 'a'), std::string("has space here"),
        std::string("quote\"inside"), std::string("slash/inside")})
    EXPECT_FALSE(OnceOnly::ValidKey(bad)) << bad;
  // Applied or refused for good is kept; a missing ticket, a full server or a failing store is
  // not, so the repeat is tried afresh.
  for (int status : {200, 201, 400, 403, 404, 409}) EXPECT_TRUE(OnceOnly::Keeps(status)) << status;
  for (int status : {401, 429, 500, 503}) EXPECT_FALSE(OnceOnly::Keeps(status)) << status;
}

}  // namespace
}  // namespace ringshot::server

// The same on a running server, on each store: a keyed request is applied once, and its repeat
// gets the first answer, after a restart too (and from another instance on PostgreSQL).
namespace ringshot::testing {
namespace {

using nlohmann::json;

class OnceOnlyServer : public ServerFixture {};

HttpAnswer Keyed(HttpClient& c, const std::string& path, const json& body,
                 const std::string& ticket, const std::string& key) {
  return c.Send("POST", path, body.dump(), ticket, {{"Idempotency-Key", key}});
}

std::string StoredCoins(HttpClient& c, const std::string& ticket, const std::string& doc) {
  auto r = c.Post("/v1/documents/read", {{"collection", "PlayerId"}, {"id", doc}}, ticket);
  return r.Json()["fields"].value("TotalCoin", "");
}

TEST_P(OnceOnlyServer, AKeyedChangeIsAppliedOnceAndItsRepeatGetsTheFirstAnswer) {
  HttpClient c = Client();
  Guest g = SignIn(c, "once-device");
  const std::string doc = "Ann_" + g.playerId;
  ASSERT_EQ(c.Post("/v1/documents/write",
                   {{"collection", "PlayerId"},
                    {"id", doc},
                    {"mode", "MergeAll"},
                    {"fields", {{"TotalCoin", "100"}}}},
                   g.ticket)
                .status,
            200);
  const json credit = {{"collection", "PlayerId"}, {"id", doc}, {"op", {{"coins", 25}}}};
  auto first = Keyed(c, "/v1/documents/apply", credit, g.ticket, "credit-0001");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.Json(), json({{"applied", true}, {"coins", 125}}));
  auto again = Keyed(c, "/v1/documents/apply", credit, g.ticket, "credit-0001");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.headers["Idempotency-Replayed"], "true");
  EXPECT_EQ(StoredCoins(c, g.ticket, doc), "125");

  // A charge the balance does not cover is refused, and stays refused for its key.
  const json dear = {{"collection", "PlayerId"},
                     {"id", doc},
                     {"op", {{"coins", -500}, {"grant", {{"Balls12", json::object()}}}}}};
  auto refused = Keyed(c, "/v1/documents/apply", dear, g.ticket, "charge-0001");
  EXPECT_EQ(refused.Json()["applied"], false) << refused.body;
  // A plain write keyed once, then changed by another: its repeat does not write again.
  auto set = Keyed(c, "/v1/documents/write",
                   {{"collection", "PlayerId"},
                    {"id", doc},
                    {"mode", "Update"},
                    {"fields", {{"Time", "01:00"}}}},
                   g.ticket, "write-00001");
  ASSERT_EQ(set.status, 200) << set.body;
  ASSERT_EQ(c.Post("/v1/documents/write",
                   {{"collection", "PlayerId"},
                    {"id", doc},
                    {"mode", "Update"},
                    {"fields", {{"Time", "02:00"}}}},
                   g.ticket)
                .status,
            200);

  // Restarted (killed, not stopped): the answers are in the store.
  m_server.reset();
  m_server = Restart();
  ASSERT_NE(m_server->Port(), 0) << m_server->Log();
  HttpClient after = Client();
  g = SignIn(after, "once-device");  // a SQLite world's sessions end with its process
  auto late = Keyed(after, "/v1/documents/apply", credit, g.ticket, "credit-0001");
  EXPECT_EQ(late.body, first.body);
  EXPECT_EQ(late.headers["Idempotency-Replayed"], "true");
  EXPECT_EQ(Keyed(after, "/v1/documents/apply", dear, g.ticket, "charge-0001").body, refused.body);
  EXPECT_EQ(Keyed(after, "/v1/documents/write",
                  {{"collection", "PlayerId"},
                   {"id", doc},
                   {"mode", "Update"},
                   {"fields", {{"Time", "01:00"}}}},
                  g.ticket, "write-00001")
                .headers["Idempotency-Replayed"],
            "true");
  auto record =
      after.Post("/v1/documents/read", {{"collection", "PlayerId"}, {"id", doc}}, g.ticket)
          .Json()["fields"];
  EXPECT_EQ(record["TotalCoin"], "125");
  EXPECT_EQ(record["Time"], "02:00");
  EXPECT_FALSE(record.contains("Purchase"));
  // A new key is a new change.
  EXPECT_EQ(Keyed(after, "/v1/documents/apply", credit, g.ticket, "credit-0002").Json()["coins"],
            150);

  if (!OnSqlite()) {
    // Another instance on the same database knows the keys too.
    TempDir other("once-other");
    ServerProcess b(other.Path(), m_store);
    ASSERT_NE(b.Port(), 0) << b.Log();
    HttpClient cb("127.0.0.1", b.Port());
    EXPECT_EQ(Keyed(cb, "/v1/documents/apply", credit, g.ticket, "credit-0002")
                  .headers["Idempotency-Replayed"],
              "true");
    EXPECT_EQ(StoredCoins(cb, g.ticket, doc), "150");
  }
}

TEST_P(OnceOnlyServer, KeysAndApplyRefuseWhatTheyCannotTake) {
  HttpClient c = Client();
  Guest g = SignIn(c, "refuse-device");
  const std::string doc = "Bo_" + g.playerId;
  const json credit = {{"collection", "PlayerId"}, {"id", doc}, {"op", {{"coins", 5}}}};
  EXPECT_EQ(Keyed(c, "/v1/documents/apply", credit, g.ticket, "bad key!").status, 400);
  EXPECT_EQ(c.Post("/v1/documents/apply", credit, g.ticket).status, 400) << "apply needs a key";
  EXPECT_EQ(Keyed(c, "/v1/documents/apply",
                  {{"collection", "PlayerId"}, {"id", "Someone_else"}, {"op", {{"coins", 5}}}},
                  g.ticket, "other-0001")
                .status,
            403);
  EXPECT_EQ(Keyed(c, "/v1/documents/apply",
                  {{"collection", "PlayerId"}, {"id", doc}, {"op", {{"coins", "5"}}}}, g.ticket,
                  "type-00001")
                .status,
            400);
  auto none = Keyed(c, "/v1/documents/apply", credit, "", "noticket1");
  EXPECT_EQ(none.status, 401) << none.body;
  // Coins on a record that is not there: refused, nothing made.
  EXPECT_EQ(Keyed(c, "/v1/documents/apply", credit, g.ticket, "absent-001").Json()["applied"],
            false);
  EXPECT_FALSE(c.Post("/v1/documents/read", {{"collection", "PlayerId"}, {"id", doc}}, g.ticket)
                   .Json()["exists"]
                   .get<bool>());
  // The kept answers are the server's own.
  EXPECT_EQ(c.Post("/v1/documents/read", {{"collection", "_OnceOnly"}, {"id", g.playerId}},
                   g.ticket)
                .status,
            403);
  EXPECT_EQ(c.Post("/v1/documents/write",
                   {{"collection", "_OnceOnly"},
                    {"id", "x_" + g.playerId},
                    {"mode", "Set"},
                    {"fields", json::object()}},
                   g.ticket)
                .status,
            403);
}

RINGSHOT_ON_BOTH_STORES(OnceOnlyServer);

}  // namespace
}  // namespace ringshot::testing
