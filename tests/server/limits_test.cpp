// What a player cannot stretch: a session past its longest life or past its end, an avatar
// address pointing anywhere, and the room their documents take.
#include <chrono>
#include <thread>

#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

class WornSessions : public ServerFixture {
 protected:
  // Idle for a day is fine; alive for more than two seconds is not.
  WornSessions() : ServerFixture({"--session-max-age", "2"}) {}
};

class Sessions : public ServerFixture {};

class Avatars : public ServerFixture {
 protected:
  Avatars()
      : ServerFixture(
            {"--avatar-host", "pics.example.com", "--avatar-host", "cdn.example.net:8443"}) {}
};

class DocumentRoom : public ServerFixture {
 protected:
  DocumentRoom() : ServerFixture({"--max-player-documents", "3", "--max-player-bytes", "2000"}) {}
};

}  // namespace

TEST_P(WornSessions, ATicketInUseEndsAtItsLongestLife) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a");
  const std::string token =
      c.Post("/v1/auth/signInAnonymously", json::object()).Json().value("authToken", "");
  ASSERT_EQ(c.Post("/v1/backend/GetAccountInfo", json::object(), a.ticket).status, 200);
  ASSERT_EQ(c.Post("/v1/auth/currentUser", json::object(), token).status, 200);
  // Used all the time, so never idle: still it ends, and stays ended.
  const auto start = std::chrono::steady_clock::now();
  int ticketStatus = 200, tokenStatus = 200;
  while ((ticketStatus == 200 || tokenStatus == 200) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ticketStatus == 200)
      ticketStatus = c.Post("/v1/backend/GetAccountInfo", json::object(), a.ticket).status;
    if (tokenStatus == 200)
      tokenStatus = c.Post("/v1/auth/currentUser", json::object(), token).status;
  }
  EXPECT_EQ(ticketStatus, 401);
  EXPECT_EQ(tokenStatus, 401);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(c.Post("/v1/backend/GetAccountInfo", json::object(), a.ticket).status, 401);
  // A new sign-in brings a fresh one.
  Guest again = SignIn(c, "device-a");
  EXPECT_EQ(again.playerId, a.playerId);
  EXPECT_EQ(c.Post("/v1/backend/GetAccountInfo", json::object(), again.ticket).status, 200);
}

TEST_P(Sessions, EndSessionEndsOnlyTheCallersTicket) {
  HttpClient c = Client();
  Guest phone = SignIn(c, "device-a");
  Guest tablet = SignIn(c, "device-a");
  ASSERT_EQ(phone.playerId, tablet.playerId);
  ASSERT_NE(phone.ticket, tablet.ticket);

  auto ended = c.Post("/v1/backend/EndSession", json::object(), phone.ticket);
  EXPECT_EQ(ended.status, 200) << ended.body;
  EXPECT_EQ(ended.Json()["result"], json::object());
  for (const char* path : {"/v1/backend/GetAccountInfo", "/v1/documents/read"}) {
    auto after = c.Post(path, Doc("PlayerId", "x"), phone.ticket);
    EXPECT_EQ(after.status, 401) << path << ": " << after.body;
  }
  // Ending it again, or with no ticket at all, is a call without a session.
  EXPECT_EQ(c.Post("/v1/backend/EndSession", json::object(), phone.ticket).status, 401);
  EXPECT_EQ(c.Post("/v1/backend/EndSession", json::object()).status, 401);
  // The player's other session goes on.
  EXPECT_EQ(c.Post("/v1/backend/GetAccountInfo", json::object(), tablet.ticket).status, 200);
  // A second instance on the same world refuses the ended ticket too.
  if (!OnSqlite()) {
    TempDir dir("server2");
    auto other = std::make_unique<ServerProcess>(dir.Path(), m_store);
    ASSERT_NE(other->Port(), 0) << other->Log();
    HttpClient c2("127.0.0.1", other->Port());
    EXPECT_EQ(c2.Post("/v1/backend/GetAccountInfo", json::object(), phone.ticket).status, 401);
    EXPECT_EQ(c2.Post("/v1/backend/GetAccountInfo", json::object(), tablet.ticket).status, 200);
  }
}

TEST_P(Avatars, AnAvatarIsAPictureOfThisServerOrOfAListedHost) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a");
  const std::string own =
      "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/v1/static/avatars/";
  auto avatar = [&] {
    return c.Post("/v1/backend/GetAccountInfo", json::object(), a.ticket)
        .Json()["result"]
        .value("avatarUrl", "");
  };
  const std::string accepted[] = {
      own + a.playerId + "?width=300&height=300",
      "https://identity.ringshot.invalid/picture/default?width=300&height=300",
      "https://pics.example.com/faces/a.png",
      "https://PICS.example.com:443/b.png",
      "http://cdn.example.net:8443/c.png",
  };
  for (const auto& url : accepted) {
    auto answer = c.Post("/v1/backend/UpdateAvatarUrl", {{"imageUrl", url}}, a.ticket);
    EXPECT_EQ(answer.status, 200) << url << ": " << answer.body;
    EXPECT_EQ(avatar(), url);
  }
  const std::string kept = avatar();
  const std::string refused[] = {
      "http://169.254.169.254/latest/meta-data/iam/security-credentials/",
      "http://metadata.google.internal/computeMetadata/v1/",
      "https://evil.example/pics.example.com/a.png",
      "https://pics.example.com.evil.example/a.png",
      "https://pics.example.com@evil.example/a.png",
      "https://pics.example.com:8443/a.png",
      "http://cdn.example.net/c.png",
      "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/metrics",
      own + "../../metrics",
      own + "%2e%2e/metrics",
      own,
      "http://127.0.0.1:1/v1/static/avatars/" + a.playerId,
      "https://identity.ringshot.invalid/elsewhere",
  };
  for (const auto& url : refused) {
    auto answer = c.Post("/v1/backend/UpdateAvatarUrl", {{"imageUrl", url}}, a.ticket);
    EXPECT_EQ(answer.status, 400) << url << ": " << answer.body;
    EXPECT_EQ(answer.Json()["error"]["name"], "InvalidAvatarUrl") << url;
    EXPECT_NE(answer.Json()["error"]["message"].get<std::string>().find("this server"),
              std::string::npos);
  }
  EXPECT_EQ(avatar(), kept);
}

TEST_P(DocumentRoom, APlayersDocumentsAreBoundedInNumberAndBytes) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a"), b = SignIn(c, "device-b");
  const std::string me = "_" + a.playerId;
  for (const char* collection : {"PlayerId", "Notes", "Other"}) {
    EXPECT_EQ(c.Post("/v1/documents/write", Doc(collection, std::string("One") + me, {{"n", 1}}),
                     a.ticket)
                  .status,
              200);
  }
  // A fourth, in any collection, is refused and not stored.
  auto fourth = c.Post("/v1/documents/write", Doc("Spam", "Four" + me, {{"n", 4}}), a.ticket);
  EXPECT_EQ(fourth.status, 403) << fourth.body;
  EXPECT_NE(fourth.Json()["error"]["message"].get<std::string>().find("at most 3 documents"),
            std::string::npos)
      << fourth.body;
  EXPECT_FALSE(c.Post("/v1/documents/read", Doc("Spam", "Four" + me), a.ticket)
                   .Json()["exists"]
                   .get<bool>());
  // Rewriting one that is there is no new document; another player has room of their own.
  EXPECT_EQ(c.Post("/v1/documents/write", Doc("Notes", "One" + me, {{"n", 2}}), a.ticket).status,
            200);
  EXPECT_EQ(
      c.Post("/v1/documents/write", Doc("Spam", "Four_" + b.playerId, {{"n", 4}}), b.ticket).status,
      200);
  // Deleting one makes room again.
  EXPECT_EQ(c.Post("/v1/documents/delete", Doc("Other", "One" + me), a.ticket).status, 200);
  EXPECT_EQ(c.Post("/v1/documents/write", Doc("Spam", "Four" + me, {{"n", 4}}), a.ticket).status,
            200);

  // Bytes: 1,500 in one document fit; 1,500 more in another do not, nor as a merge.
  const std::string big(1500, 'x');
  EXPECT_EQ(
      c.Post("/v1/documents/write", Doc("Notes", "One" + me, {{"text", big}}), a.ticket).status,
      200);
  auto heavy =
      c.Post("/v1/documents/write", Doc("PlayerId", "One" + me, {{"text", big}}), a.ticket);
  EXPECT_EQ(heavy.status, 403) << heavy.body;
  json merge = Doc("Spam", "Four" + me, {{"text", big}});
  merge["mode"] = "MergeAll";
  EXPECT_EQ(c.Post("/v1/documents/write", merge, a.ticket).status, 403);
  EXPECT_EQ(c.Post("/v1/documents/read", Doc("PlayerId", "One" + me), a.ticket).Json()["fields"],
            json({{"n", 1}}));
  // Shrinking always goes through.
  EXPECT_EQ(c.Post("/v1/documents/write", Doc("Notes", "One" + me, {{"n", 3}}), a.ticket).status,
            200);
  EXPECT_EQ(
      c.Post("/v1/documents/write", Doc("PlayerId", "One" + me, {{"text", big}}), a.ticket).status,
      200);
}

RINGSHOT_ON_BOTH_STORES(WornSessions);
RINGSHOT_ON_BOTH_STORES(Sessions);
RINGSHOT_ON_BOTH_STORES(Avatars);
RINGSHOT_ON_BOTH_STORES(DocumentRoom);
