// Two players on one server: each acts only for themselves, and a ticket that is missing, made
// up or left idle past its time is refused.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

class Security : public ServerFixture {};

// One social sign-in on a connection of its own from `source` (every 127.x address reaches the
// server on loopback): the answer's status, 0 when none came.
int SignInFrom(const char* source, unsigned short port, const std::string& name) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  int status = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const std::string body = json{{"name", name}, {"password", "a-password"}}.dump();
    const std::string request =
        "POST /v1/social/signIn HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    char head[13]{};
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size()) &&
        ::recv(fd, head, 12, MSG_WAITALL) == 12) {
      status = std::atoi(head + 9);
    }
  }
  ::close(fd);
  return status;
}

class ShortSessions : public ServerFixture {
 protected:
  ShortSessions() : ServerFixture({"--session-idle-timeout", "1"}) {}
};

}  // namespace

TEST_P(Security, APlayerChangesOnlyTheirOwnDocumentsAndStatistics) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a"), b = SignIn(c, "device-b");
  ASSERT_FALSE(a.ticket.empty());
  ASSERT_FALSE(b.ticket.empty());
  ASSERT_NE(a.playerId, b.playerId);

  EXPECT_EQ(c.Post("/v1/documents/write", Doc("Players", "Record_" + a.playerId, {{"Coins", 5}}),
                   a.ticket)
                .status,
            200);
  struct Case {
    const char* what;
    std::string path;
    json body;
  };
  const Case refused[] = {
      {"writing another's record", "/v1/documents/write",
       Doc("Players", "Record_" + b.playerId, {{"Coins", 1}})},
      {"merging into another's record", "/v1/documents/write",
       [&] {
         auto d = Doc("Players", "Record_" + b.playerId);
         d["mode"] = "MergeAll";
         return d;
       }()},
      {"deleting another's record", "/v1/documents/delete", Doc("Players", "Record_" + b.playerId)},
      {"an id that only contains the player id", "/v1/documents/write",
       Doc("Players", a.playerId + "_x")},
      {"the catalog", "/v1/documents/write", Doc("Catalog", "Items_" + a.playerId)},
      {"the promoted games", "/v1/documents/delete", Doc("OurGame", "Games_" + a.playerId)},
      {"posting another's statistic",
       "/v1/backend/UpdatePlayerStatistics",
       {{"playerId", b.playerId}, {"statistics", {{{"statisticName", "Trophies"}, {"value", 9}}}}}},
      {"one update naming another player",
       "/v1/backend/UpdatePlayerStatistics",
       {{"statistics", {{{"statisticName", "Trophies"}, {"value", 9}, {"playerId", b.playerId}}}}}},
      {"reading another's account", "/v1/backend/GetAccountInfo", {{"playerId", b.playerId}}},
      {"renaming another",
       "/v1/backend/UpdateDisplayName",
       {{"playerId", b.playerId}, {"displayName", "Mallory"}}},
  };
  for (const auto& r : refused) {
    auto answer = c.Post(r.path, r.body, a.ticket);
    EXPECT_EQ(answer.status, 403) << r.what << ": " << answer.body;
    EXPECT_EQ(answer.Json()["error"]["code"], 1000) << r.what;
  }
  // Nothing of it reached the store.
  auto record =
      c.Post("/v1/documents/read", Doc("Players", "Record_" + b.playerId), b.ticket).Json();
  EXPECT_EQ(record["exists"], false);
  EXPECT_EQ(c.Post("/v1/backend/GetPlayerRank",
                   {{"statisticName", "Trophies"}, {"playerId", b.playerId}}, a.ticket)
                .status,
            404);
  auto info = c.Post("/v1/backend/GetAccountInfo", json::object(), b.ticket).Json();
  EXPECT_EQ(info["result"]["playerId"], b.playerId);
  EXPECT_FALSE(info["result"].contains("displayName"));
  // Each ticket is its own player's, and A may read B's record but sees only what B wrote.
  EXPECT_EQ(
      c.Post("/v1/backend/GetAccountInfo", json::object(), a.ticket).Json()["result"]["playerId"],
      a.playerId);
  EXPECT_EQ(c.Post("/v1/documents/read", Doc("Players", "Record_" + a.playerId), b.ticket)
                .Json()["fields"]["Coins"],
            5);

  // The log names requests, never a ticket.
  const std::string log = m_server->LogWith("POST /v1/documents/read 200");
  EXPECT_NE(log.find("POST /v1/documents/write 403"), std::string::npos) << log;
  EXPECT_EQ(log.find(a.ticket), std::string::npos);
  EXPECT_EQ(log.find(b.ticket), std::string::npos);
}

TEST_P(Security, EveryCallButSignInNeedsALiveTicket) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a");
  const std::string paths[] = {"/v1/documents/read",
                               "/v1/documents/write",
                               "/v1/documents/delete",
                               "/v1/backend/GetAccountInfo",
                               "/v1/backend/UpdatePlayerStatistics",
                               "/v1/backend/GetLeaderboard",
                               "/v1/backend/GetPlayerRank",
                               "/v1/backend/LinkDevice",
                               "/v1/auth/currentUser",
                               "/v1/auth/updateProfile"};
  const json body = {{"collection", "Players"},
                     {"id", "Record_" + a.playerId},
                     {"fields", json::object()},
                     {"statistics", {{{"statisticName", "Trophies"}, {"value", 1}}}},
                     {"statisticName", "Trophies"}};
  for (const auto& path : paths) {
    for (const std::string& ticket : {std::string(), std::string(64, 'A'), a.ticket + "0"}) {
      auto answer = c.Post(path, body, ticket);
      EXPECT_EQ(answer.status, 401) << path << " with ticket '" << ticket << "': " << answer.body;
      EXPECT_EQ(answer.Json()["error"]["code"], 1003) << path;
    }
  }
  // The backend's ticket is not an auth-service token, nor the other way round.
  auto auth = c.Post("/v1/auth/signInAnonymously", json::object()).Json();
  ASSERT_TRUE(auth.contains("authToken")) << auth;
  const std::string token = auth["authToken"];
  EXPECT_EQ(c.Post("/v1/auth/currentUser", json::object(), a.ticket).status, 401);
  EXPECT_EQ(c.Post("/v1/backend/GetAccountInfo", json::object(), token).status, 401);
  EXPECT_EQ(c.Post("/v1/auth/currentUser", json::object(), token).Json()["user"]["userId"],
            auth["user"]["userId"]);
  EXPECT_EQ(c.Post("/v1/documents/read", Doc("Players", "Record_" + a.playerId), a.ticket).status,
            200);
}

// One connection carries many players' calls behind a proxy: a request without a ticket is
// anonymous, whatever the connection's last request carried.
TEST_P(Security, AKeptConnectionLendsNothingToTheNextRequest) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a");
  ASSERT_EQ(c.Post("/v1/backend/GetAccountInfo", json::object(), a.ticket).status, 200);
  for (const char* path : {"/v1/backend/GetAccountInfo", "/v1/documents/read"}) {
    auto answer = c.Post(path, Doc("Players", "Record_" + a.playerId));
    EXPECT_EQ(answer.status, 401) << path << ": " << answer.body;
  }
  // Nor its query: a picture asked for without a size is refused, not drawn at the last size.
  EXPECT_EQ(c.Get("/v1/static/avatars/nobody?width=8&height=8").status, 404);
  EXPECT_EQ(c.Get("/v1/static/avatars/nobody").status, 400);
}

TEST_P(ShortSessions, ATicketOrTokenLeftIdlePastItsTimeIsRefused) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a");
  auto auth = c.Post("/v1/auth/signInAnonymously", json::object()).Json();
  const std::string token = auth.value("authToken", "");
  EXPECT_EQ(c.Post("/v1/backend/GetAccountInfo", json::object(), a.ticket).status, 200);
  EXPECT_EQ(c.Post("/v1/auth/currentUser", json::object(), token).status, 200);
  const auto lastUse = std::chrono::steady_clock::now();
  // A use refreshes the session, so the wait is for the time itself, then one look.
  while (std::chrono::steady_clock::now() - lastUse < std::chrono::milliseconds(1600)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto expired = c.Post("/v1/backend/GetAccountInfo", json::object(), a.ticket);
  EXPECT_EQ(expired.status, 401) << expired.body;
  EXPECT_EQ(expired.Json()["error"]["name"], "NotAuthenticated");
  EXPECT_EQ(c.Post("/v1/auth/currentUser", json::object(), token).status, 401);
  // Signing in again gives the same player a fresh ticket.
  Guest again = SignIn(c, "device-a");
  EXPECT_EQ(again.playerId, a.playerId);
  EXPECT_NE(again.ticket, a.ticket);
  EXPECT_EQ(c.Post("/v1/backend/GetAccountInfo", json::object(), again.ticket).status, 200);
}

RINGSHOT_ON_BOTH_STORES(Security);
RINGSHOT_ON_BOTH_STORES(ShortSessions);

// Names are on every leaderboard; only the password chosen when the account was made signs in
// to a social account, and guessing it is stopped per name and per address.
TEST_P(Security, ASocialAccountNeedsItsOwnPasswordAndGuessesAreStopped) {
  HttpClient c = Client();
  auto signIn = [&](const std::string& name, const std::string& password) {
    return c.Post("/v1/social/signIn", {{"name", name}, {"password", password}});
  };
  auto ann = signIn("Ann", "ann-password");
  ASSERT_EQ(ann.status, 200) << ann.body;
  const std::string annId = ann.Json()["userId"];
  auto again = signIn("ANN", "ann-password");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.Json()["userId"], annId);

  // The name alone, as before, is no longer enough.
  auto nameOnly = c.Post("/v1/social/signIn", {{"name", "Ann"}});
  EXPECT_EQ(nameOnly.status, 400) << nameOnly.body;
  EXPECT_EQ(nameOnly.Json()["error"]["message"], "password must be a string");
  EXPECT_FALSE(nameOnly.Json().contains("accessToken"));
  // A name the backend's display names refuse is refused here too.
  auto bang = signIn("Bob!", "bob-password");
  EXPECT_EQ(bang.status, 400);
  EXPECT_EQ(bang.Json()["error"]["message"],
            "A name may use letters, digits, spaces and . - ' _ only.");

  for (int i = 0; i < 5; ++i) {
    auto guess = signIn("ann", "guessing-" + std::to_string(i));
    EXPECT_EQ(guess.status, 401) << guess.body;
    EXPECT_EQ(guess.Json()["error"]["name"], "WrongPassword");
    EXPECT_EQ(guess.Json()["error"]["message"], "That name is taken, or the password is wrong.");
    EXPECT_FALSE(guess.Json().contains("accessToken"));
  }
  // Locked for that name, even with the right password, and told how long.
  for (const char* password : {"guessing-5", "ann-password"}) {
    auto locked = signIn("Ann", password);
    EXPECT_EQ(locked.status, 429) << locked.body;
    EXPECT_EQ(locked.Json()["error"]["name"], "TooManyAttempts");
    // The wait runs from the first of the five failures: at most the 15 minutes of the window.
    int wait = locked.retryAfter.empty() ? 0 : std::stoi(locked.retryAfter);
    EXPECT_GE(wait, 1) << locked.retryAfter;
    EXPECT_LE(wait, 900) << locked.retryAfter;
    EXPECT_EQ(locked.Json()["error"]["message"].get<std::string>().rfind(
                  "Too many failed sign-ins. Try again in ", 0),
              0u);
    EXPECT_FALSE(locked.Json().contains("accessToken"));
  }
  // Another name is not locked by Ann's, until this address has failed 30 times in all.
  auto bea = signIn("Bea", "bea-password");
  ASSERT_EQ(bea.status, 200) << bea.body;
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(signIn("Name" + std::to_string(i) + "x", "right-pass").status, 200);
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(signIn("Name" + std::to_string(i % 5) + "x", "wrong-pass").status, 401) << i;
  auto stopped = signIn("Bea", "bea-password");
  EXPECT_EQ(stopped.status, 429) << stopped.body;
  EXPECT_FALSE(stopped.retryAfter.empty());
  // No password is ever written to the log.
  const std::string log = m_server->Log();
  EXPECT_EQ(log.find("ann-password"), std::string::npos);
  EXPECT_EQ(log.find("guessing-"), std::string::npos);
}

// Password checks are slow on purpose and few may wait for one; a single client address sending
// sign-ins as fast as it can holds only a few of those places, and players elsewhere still sign in.
TEST(SignInPool, OneAddressCannotKeepEveryoneElseFromSigningIn) {
  TempDir dir("server-sign-in-flood");
  ServerProcess server(dir.Path());
  ASSERT_NE(server.Port(), 0) << server.Log();
  const unsigned short port = server.Port();
  std::atomic<bool> stop{false};
  std::atomic<int> turnedAway{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 80; ++t) {
    flood.emplace_back([&, t] {
      for (int k = 0; !stop; ++k) {
        if (SignInFrom("127.0.0.1", port, "Flood " + std::to_string(t) + " " + std::to_string(k)) ==
            503) {
          ++turnedAway;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (turnedAway == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(turnedAway.load(), 0) << "the flood never filled its share";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(SignInFrom("127.0.0.2", port, "Player " + std::to_string(i)), 200) << i;
  stop = true;
  for (auto& t : flood) t.join();
  EXPECT_FALSE(server.Wait(std::chrono::milliseconds(0)).has_value());
}
