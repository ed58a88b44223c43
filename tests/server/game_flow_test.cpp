// What a game does on the server: guests sign in, post Trophies, read the top-100 and their
// rank; the social sign-in's pictures are served by the server itself; the operator's seed and
// the operations routes are there.
#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

class GameFlow : public ServerFixture {};

// Expects a 200 but cannot stop the test from here: a failure is recorded and the caller goes on
// with whatever the answer held. Requests meant to be refused call c.Post directly.
json Post(HttpClient& c, const std::string& path, const json& body, const std::string& ticket) {
  auto a = c.Post(path, body, ticket);
  EXPECT_EQ(a.status, 200) << path << ": " << a.body << a.error;
  return a.Json();
}

// The extra braces make "statistics" an array of one object: Trophies(10) is
// {"statistics":[{"statisticName":"Trophies","value":10}]}.
json Trophies(int value) {
  return {{"statistics", {{{"statisticName", "Trophies"}, {"value", value}}}}};
}

// Keeps the rows in the order the page gave them, so comparing the result checks the ranking as
// well as the values.
std::vector<std::pair<std::string, int>> Top(HttpClient& c, const Guest& g) {
  auto page = Post(c, "/v1/backend/GetLeaderboard",
                   {{"statisticName", "Trophies"}, {"startPosition", 0}, {"maxResultsCount", 100}},
                   g.ticket);
  std::vector<std::pair<std::string, int>> rows;
  for (const auto& row : page["result"]["leaderboard"])
    rows.emplace_back(row["playerId"], row["statValue"]);
  return rows;
}

}  // namespace

TEST_P(GameFlow, GuestsPostTrophiesAndReadTheBoardAndTheirRank) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a"), b = SignIn(c, "device-b");
  Post(c, "/v1/backend/UpdateDisplayName", {{"displayName", "Ann"}}, a.ticket);
  Post(c, "/v1/backend/UpdatePlayerStatistics", Trophies(10), a.ticket);
  Post(c, "/v1/backend/UpdatePlayerStatistics", Trophies(30), b.ticket);
  using Rows = std::vector<std::pair<std::string, int>>;
  // The player who posted second comes first, so the order follows the value and not the time of
  // the post.
  EXPECT_EQ(Top(c, a), (Rows{{b.playerId, 30}, {a.playerId, 10}}));
  auto rank =
      Post(c, "/v1/backend/GetPlayerRank", {{"statisticName", "Trophies"}}, a.ticket)["result"];
  // Positions count from 0, so second place is 1.
  EXPECT_EQ(rank["position"], 1);
  EXPECT_EQ(rank["statValue"], 10);

  // A new value shows on the next read at once, for every player: the served page follows writes.
  Post(c, "/v1/backend/UpdatePlayerStatistics", Trophies(50), a.ticket);
  // Both players' values were already on a page served above, so a stale copy of it would fail
  // here. The 50 replaces the earlier 10 and is not added to it. The read uses the other player's
  // ticket, not the poster's.
  EXPECT_EQ(Top(c, b), (Rows{{a.playerId, 50}, {b.playerId, 30}}));
  EXPECT_EQ(Post(c, "/v1/backend/GetPlayerRank", {{"statisticName", "Trophies"}},
                 a.ticket)["result"]["position"],
            0);
  // With no startPosition the page still begins at the top, so row 0 is the leader with 50, whose
  // name was set at the start.
  auto page = Post(c, "/v1/backend/GetLeaderboard",
                   {{"statisticName", "Trophies"},
                    {"maxResultsCount", 100},
                    {"profile", {{"showDisplayName", true}}}},
                   b.ticket);
  EXPECT_EQ(page["result"]["leaderboard"][0]["displayName"], "Ann");
  // The ticket's player is at 0 and the one named by playerId at 1, so an answer that ignored
  // playerId would fail.
  EXPECT_EQ(Post(c, "/v1/backend/GetPlayerRank",
                 {{"statisticName", "Trophies"}, {"playerId", b.playerId}},
                 a.ticket)["result"]["position"],
            1);
}

TEST_P(GameFlow, ThePageAroundATicketsPlayerIsServed) {
  HttpClient c = Client();
  // The values 30, 20 and 10 below put these three at positions 0, 1 and 2, so the middle one has
  // a neighbour on each side.
  Guest a = SignIn(c, "device-a"), b = SignIn(c, "device-b"), d = SignIn(c, "device-d");
  Post(c, "/v1/backend/UpdatePlayerStatistics", Trophies(30), a.ticket);
  Post(c, "/v1/backend/UpdatePlayerStatistics", Trophies(20), b.ticket);
  Post(c, "/v1/backend/UpdatePlayerStatistics", Trophies(10), d.ticket);
  const std::string path = "/v1/backend/GetLeaderboardAroundPlayer";
  // No playerId: the ticket's player, with one row on either side.
  auto around =
      Post(c, path, {{"statisticName", "Trophies"}, {"maxResultsCount", 3}}, b.ticket)["result"];
  std::vector<std::pair<std::string, int>> rows;
  for (const auto& row : around["leaderboard"]) rows.emplace_back(row["playerId"], row["position"]);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{a.playerId, 0},
                                                            {b.playerId, 1},
                                                            {d.playerId, 2}}));
  // Another player's place is as public as the board; a player with no value is told so.
  auto bottom =
      Post(c, path,
           {{"statisticName", "Trophies"}, {"maxResultsCount", 2}, {"playerId", d.playerId}},
           a.ticket)["result"]["leaderboard"];
  // The size is asserted first because the next line reads row 1. The player asked for is last on
  // the board, so the other row has to be one ranked above.
  ASSERT_EQ(bottom.size(), 2u);
  EXPECT_EQ(bottom[1]["playerId"], d.playerId);
  Guest e = SignIn(c, "device-e");
  // Signed in but never posted, so the player has an account and no place. The Post helper would
  // record the refusal as a failure.
  auto unranked = c.Post(path, {{"statisticName", "Trophies"}, {"maxResultsCount", 3}}, e.ticket);
  EXPECT_NE(unranked.status, 200);
  EXPECT_EQ(unranked.Json()["error"]["name"], "NotRanked") << unranked.body;
  EXPECT_EQ(c.Post(path, {{"statisticName", "Trophies"}, {"maxResultsCount", 3}}, "").status, 401);
}

TEST_P(GameFlow, SocialPicturesAndStaticFilesComeFromTheServer) {
  HttpClient c = Client();
  auto in = c.Post("/v1/social/signIn", {{"name", "Ann"}, {"password", "ann-password"}}).Json();
  // The requests below need both the token and the user id from this answer, so there is no point
  // in going on without them.
  ASSERT_TRUE(in.contains("accessToken")) << in;
  auto picture = c.Post("/v1/social/picture", {{"accessToken", in["accessToken"]},
                                               {"userId", in["userId"]},
                                               {"width", 64},
                                               {"height", 64}})
                     .Json();
  const std::string origin = "http://127.0.0.1:" + std::to_string(m_server->Port());
  // A missing url becomes an empty string, so the assertion below fails with the whole answer
  // printed instead of an exception.
  const std::string url = picture.value("url", "");
  // rfind with position 0 can match only at the start, so this is a prefix test. The substr below
  // relies on it to cut off the origin and leave the path.
  ASSERT_EQ(url.rfind(origin + "/v1/static/avatars/", 0), 0u) << picture;
  auto png = c.Get(url.substr(origin.size()));
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.contentType, "image/png");
  // A PNG file starts with the byte 0x89 and then the letters PNG, hence the offset of 1.
  EXPECT_EQ(png.body.substr(1, 3), "PNG");
  EXPECT_EQ(c.Get("/v1/static/avatars/nobody?width=8&height=8").status, 404);
  // The user id is a real one, so it is the token that gets this refused.
  EXPECT_EQ(
      c.Post("/v1/social/profile", {{"accessToken", "forged"}, {"userId", in["userId"]}}).status,
      401);

  // The operator's seed filled the new store, and its promo files are served by plain name.
  Guest g = SignIn(c, "device-a");
  auto catalog =
      c.Post("/v1/documents/read", {{"collection", "Catalog"}, {"id", "Items"}}, g.ticket).Json();
  EXPECT_EQ(catalog["exists"], true);
  // Nothing in this test writes the catalog. A missing key on the way down reads as null, which
  // fails the comparison.
  EXPECT_EQ(catalog["fields"]["Balls"]["Balls03"]["Price"], 50);
  auto promo = c.Get("/v1/static/promo/orbit-dash.png");
  EXPECT_EQ(promo.status, 200);
  EXPECT_EQ(promo.contentType, "image/png");

  auto metrics = c.Get("/metrics");
  EXPECT_EQ(metrics.status, 200);
  // The count is exact: this test makes one social sign-in, so adding another above means changing
  // the number here.
  EXPECT_NE(metrics.body.find(
                "ringshot_requests_total{route=\"/v1/social/signIn\",status=\"200\"} 1"),
            std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("ringshot_request_duration_seconds_count"), std::string::npos);
  // The 404 and 401 answers above must not count as store errors.
  EXPECT_NE(metrics.body.find("ringshot_store_errors_total 0"), std::string::npos);
  // The metrics request is the last one made, so its line is the one to ask for before looking for
  // the earlier picture request.
  const std::string log = m_server->LogWith("GET /metrics 200");
  EXPECT_NE(log.find("POST /v1/social/picture 200"), std::string::npos) << log;
  // The token was sent in request bodies above, so a log that printed bodies would show it. get
  // gives the bare text, without the quotes of a JSON dump.
  EXPECT_EQ(log.find(in["accessToken"].get<std::string>()), std::string::npos);
}

RINGSHOT_ON_BOTH_STORES(GameFlow);
