// The remote services' side of the HTTP API, against a scripted client: what each call sends,
// how each kind of answer is read, and what is kept on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "backend/backend_wire.h"
#include "engine/main_thread_queue.h"
#include "platform/http/scripted_http_client.h"
#include "services/remote_auth_service.h"
#include "services/remote_document_store.h"
#include "services/remote_game_backend.h"
#include "services/remote_identity_service.h"
#include "tests/support/temp_dir.h"

namespace ringshot {
namespace {

using nlohmann::json;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::ScriptedHttpClient;
using services::BackendErrorCode;

constexpr const char* kBase = "http://127.0.0.1:8470";

std::string Header(const HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

HttpResponse Ok(const json& body) { return {200, body.dump(), {}}; }

std::string LoginAnswer(const std::string& ticket) {
  services::LoginResult login;
  login.playerId = "P1";
  login.newlyCreated = true;
  json body = {{"result", backend::wire::Encode(login)}};
  if (!ticket.empty()) body["sessionTicket"] = ticket;
  return body.dump();
}

// A backend on a held scripted client, with the main-thread queue the answers come through.
struct BackendRig {
  engine::MainThreadQueue queue;
  std::shared_ptr<services::ServerSession> session =
      std::make_shared<services::ServerSession>(kBase);
  ScriptedHttpClient* http = nullptr;
  std::unique_ptr<services::RemoteGameBackend> backend;

  explicit BackendRig(ScriptedHttpClient::Responder respond = {}) {
    auto client = std::make_unique<ScriptedHttpClient>(std::move(respond));
    http = client.get();
    backend = std::make_unique<services::RemoteGameBackend>(session, std::move(client), queue);
    backend->SetTitleId("ringshot");
  }
};

TEST(ServerAddress, AcceptsHttpAddressesAndExplainsTheRest) {
  struct Case {
    const char* text;
    const char* base;  // nullptr: refused
  };
  const Case cases[] = {
      {"http://127.0.0.1:8470", "http://127.0.0.1:8470"},
      {"http://127.0.0.1:8470/", "http://127.0.0.1:8470"},
      {"HTTPS://games.example.org/ringshot/", "https://games.example.org/ringshot"},
      {"http://[::1]:8470", "http://[::1]:8470"},
      {"localhost:8470", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"http://", nullptr},
      {"http://:8470", nullptr},
      {"http://127.0.0.1:", nullptr},
      {"http://127.0.0.1:99999", nullptr},
      {"http://127.0.0.1:84a0", nullptr},
      {"http://host/a?b=c", nullptr},
      {"http://user:secret@host", nullptr},
      {"http://host name", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string why;
    auto base = services::ServerSession::ParseBaseUrl(c.text, &why);
    if (c.base) {
      EXPECT_EQ(base.value_or("(refused: " + why + ")"), c.base) << c.text;
    } else {
      EXPECT_FALSE(base) << c.text;
      EXPECT_NE(why.find("is not a server address"), std::string::npos) << why;
    }
  }
}

TEST(RemoteGameBackend, SignInKeepsTheTicketForTheCallsAfterIt) {
  BackendRig rig;
  std::optional<services::LoginResult> login;
  services::DeviceLoginRequest device;
  device.deviceId = "device-1";
  device.createAccount = true;
  rig.backend->LoginWithDevice(
      device, [&](const auto& r) { login = r; }, [](const auto&) {});
  // Made before the sign-in has answered: it must still go out with its ticket.
  bool stored = false;
  rig.backend->UpdatePlayerStatistics(
      {{"Coins", 40}}, [&](const auto&) { stored = true; }, [](const auto&) {});

  ASSERT_TRUE(rig.http->AnswerNext({200, LoginAnswer("T-123"), {}}));
  ASSERT_TRUE(rig.http->AnswerNext(Ok(json::object({{"result", json::object()}}))));
  EXPECT_FALSE(login) << "answers come through the main-thread queue only";
  rig.queue.RunPending();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->playerId, "P1");
  EXPECT_TRUE(stored);

  auto sent = rig.http->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, std::string(kBase) + "/v1/backend/LoginWithDevice");
  EXPECT_EQ(Header(sent[0], "Authorization"), "");
  json body = json::parse(sent[0].body);
  EXPECT_EQ(body["titleId"], "ringshot");
  EXPECT_EQ(body["deviceId"], "device-1");
  EXPECT_EQ(sent[1].url, std::string(kBase) + "/v1/backend/UpdatePlayerStatistics");
  EXPECT_EQ(Header(sent[1], "Authorization"), "Bearer T-123");
  EXPECT_EQ(json::parse(sent[1].body),
            backend::wire::Encode(services::UpdateStatisticsRequest{{{"Coins", 40}}}));
  EXPECT_EQ(rig.session->Ticket(), "T-123");
}

TEST(RemoteGameBackend, AnswersKeepTheOrderOfTheCalls) {
  BackendRig rig([](const HttpRequest& r) {
    services::LeaderboardResult board;
    board.leaderboard.push_back({0, "Ann", "P9", 77, {"P9", "Ann", std::nullopt}});
    if (r.url.ends_with("GetLeaderboard")) return Ok({{"result", backend::wire::Encode(board)}});
    return Ok({{"result", backend::wire::Encode(services::PlayerRankResult{"P1", 3, 12})}});
  });
  std::vector<std::string> order;
  services::LeaderboardRequest top;
  top.statisticName = "Coins";
  rig.backend->GetLeaderboard(
      top,
      [&](const services::LeaderboardResult& r) {
        ASSERT_EQ(r.leaderboard.size(), 1u);
        EXPECT_EQ(r.leaderboard[0].displayName.value_or(""), "Ann");
        EXPECT_EQ(r.leaderboard[0].statValue, 77);
        order.push_back("board");
      },
      [&](const auto& e) { order.push_back("error " + e.Report()); });
  rig.backend->GetPlayerRank(
      {"Coins", "P1"},
      [&](const services::PlayerRankResult& r) {
        EXPECT_EQ(r.position, 3);
        order.push_back("rank");
      },
      [&](const auto& e) { order.push_back("error " + e.Report()); });
  rig.queue.RunPending();
  EXPECT_EQ(order, (std::vector<std::string>{"board", "rank"}));
}

// Every answer that is not a result ends in the error callback, never in a result or nothing.
TEST(RemoteGameBackend, EachKindOfFailureIsTheErrorItStandsFor) {
  struct Case {
    const char* what;
    HttpResponse answer;
    BackendErrorCode code;
    const char* inMessage;
  };
  json refused = {{"error", backend::wire::Encode(services::BackendError{
                                BackendErrorCode::InvalidStatistic, "not yours to post", {}})}};
  const Case cases[] = {
      {"no connection",
       {0, "", "Connection refused"},
       BackendErrorCode::ServiceUnavailable,
       "cannot be reached"},
      {"a 500",
       {500, R"({"error":{"code":1100,"message":"disk full"}})", ""},
       BackendErrorCode::ServiceUnavailable,
       "disk full"},
      {"a 502 page",
       {502, "<html>Bad Gateway</html>", ""},
       BackendErrorCode::ServiceUnavailable,
       "HTTP 502"},
      {"a 403 error",
       {403, refused.dump(), ""},
       BackendErrorCode::InvalidStatistic,
       "not yours to post"},
      {"a 404 page", {404, "Not Found", ""}, BackendErrorCode::ServiceUnavailable, "HTTP 404"},
      {"not JSON", {200, "{\"result\":", ""}, BackendErrorCode::ServiceUnavailable, "not the JSON"},
      {"no result", {200, "{}", ""}, BackendErrorCode::ServiceUnavailable, "no \"result\""},
      {"a wrong type",
       {200, R"({"result":{"playerId":"P","position":"first","statValue":1}})", ""},
       BackendErrorCode::ServiceUnavailable,
       "position"},
  };
  for (const Case& c : cases) {
    BackendRig rig([&](const HttpRequest&) { return c.answer; });
    std::optional<services::BackendError> error;
    bool result = false;
    rig.backend->GetPlayerRank(
        {"Coins", "P1"}, [&](const auto&) { result = true; }, [&](const auto& e) { error = e; });
    rig.queue.RunPending();
    ASSERT_TRUE(error) << c.what;
    EXPECT_FALSE(result) << c.what;
    EXPECT_EQ(error->code, c.code) << c.what;
    EXPECT_NE(error->message.find(c.inMessage), std::string::npos)
        << c.what << ": " << error->message;
  }
}

TEST(RemoteGameBackend, ASignInWithoutATicketFails) {
  BackendRig rig([](const HttpRequest&) { return HttpResponse{200, LoginAnswer(""), {}}; });
  std::optional<services::BackendError> error;
  rig.backend->LoginWithDevice(
      {"", "d", true, {}}, [](const auto&) {}, [&](const auto& e) { error = e; });
  rig.queue.RunPending();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, BackendErrorCode::ServiceUnavailable);
  EXPECT_EQ(rig.session->Ticket(), "");
}

struct StoreRig {
  engine::MainThreadQueue queue;
  std::shared_ptr<services::ServerSession> session =
      std::make_shared<services::ServerSession>(kBase);
  ScriptedHttpClient* http = nullptr;
  std::unique_ptr<services::RemoteDocumentStore> store;

  explicit StoreRig(ScriptedHttpClient::Responder respond) {
    auto client = std::make_unique<ScriptedHttpClient>(std::move(respond));
    http = client.get();
    store = std::make_unique<services::RemoteDocumentStore>(session, std::move(client), queue);
    session->SetTicket("T-9");
  }
};

TEST(RemoteDocumentStore, WritesAndReadsTravelAsTheApiSays) {
  StoreRig rig([](const HttpRequest& r) {
    if (r.url.ends_with("/read"))
      return json::parse(r.body)["id"] == "gone"
                 ? Ok({{"exists", false}})
                 : Ok({{"exists", true}, {"fields", {{"TotalCoin", 10}, {"Name", "Ann"}}}});
    return Ok(json::object());
  });
  services::FieldMap fields{{"TotalCoin", services::Value(std::int64_t{10})}};
  auto write = rig.store->Collection("PlayerId").Document("Ann \"x\"/y_P1").SetMergeAll(fields);
  auto read = rig.store->Collection("PlayerId").Document("Ann_P1").Read();
  auto absent = rig.store->Collection("PlayerId").Document("gone").Read();
  auto removed = rig.store->Collection("PlayerId").Document("Ann_P1").Delete();
  EXPECT_TRUE(write.IsSucceeded());
  ASSERT_TRUE(read.IsSucceeded()) << read.Error();
  EXPECT_TRUE(read.Value().Exists());
  EXPECT_EQ(read.Value().Id(), "Ann_P1");
  EXPECT_EQ(read.Value().ToFieldMap().at("Name"), services::Value(std::string("Ann")));
  ASSERT_TRUE(absent.IsSucceeded());
  EXPECT_FALSE(absent.Value().Exists());
  EXPECT_TRUE(removed.IsSucceeded());

  auto sent = rig.http->Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].url, std::string(kBase) + "/v1/documents/write");
  EXPECT_EQ(json::parse(sent[0].body), json({{"collection", "PlayerId"},
                                             {"id", "Ann \"x\"/y_P1"},
                                             {"mode", "MergeAll"},
                                             {"fields", {{"TotalCoin", 10}}}}));
  EXPECT_EQ(sent[3].url, std::string(kBase) + "/v1/documents/delete");
  for (const auto& r : sent) EXPECT_EQ(Header(r, "Authorization"), "Bearer T-9");
}

TEST(RemoteDocumentStore, RefusalsAndBadAnswersFaultTheResult) {
  struct Case {
    HttpResponse answer;
    const char* inError;
  };
  json forbidden = {
      {"error", {{"code", 1000}, {"name", "InvalidParams"}, {"message", "Catalog is read-only"}}}};
  const Case cases[] = {
      {{403, forbidden.dump(), ""}, "Catalog is read-only"},
      {{0, "", "Operation timed out after 10000 milliseconds"}, "timed out"},
      {{200, R"({"exists":true,"fields":[1,2]})", ""}, "could not be read"},
      {{200, R"({"fields":{}})", ""}, "no \"exists\""},
  };
  for (const Case& c : cases) {
    StoreRig rig([&](const HttpRequest&) { return c.answer; });
    auto read = rig.store->Read("Catalog", "Balls");
    ASSERT_TRUE(read.IsFaulted()) << c.inError;
    EXPECT_NE(read.Error().find(c.inError), std::string::npos) << read.Error();
  }
  // A path the server could not be sent is refused here, before any request.
  StoreRig rig([](const HttpRequest&) { return Ok(json::object()); });
  EXPECT_TRUE(rig.store->Write("PlayerId", std::string("bad\xff_P1"), {}, services::WriteMode::Set)
                  .IsFaulted());
  EXPECT_TRUE(rig.store->Read("PlayerId", "").IsFaulted());
  EXPECT_TRUE(rig.http->Sent().empty());
}

json UserJson(const std::string& id, const std::string& name) {
  return {{"userId", id},
          {"displayName", name},
          {"photoUrl", ""},
          {"isAnonymous", true},
          {"providers", json::array()}};
}

TEST(RemoteAuthService, StaysSignedInAcrossLaunchesUntilTheServerForgetsTheUser) {
  testing::TempDir dir("remote-auth");
  auto file = dir.Path() / services::RemoteAuthService::kStateFileName;
  auto session = std::make_shared<services::ServerSession>(kBase);
  bool serverKnowsUser = true;
  std::vector<HttpRequest> seen;
  auto respond = [&](const HttpRequest& r) {
    seen.push_back(r);
    if (r.url.ends_with("signInAnonymously"))
      return Ok({{"user", UserJson("U1", "")}, {"authToken", "A-1"}});
    if (r.url.ends_with("updateProfile")) return Ok({{"user", UserJson("U1", "Ann")}});
    if (!serverKnowsUser)
      return HttpResponse{
          401, R"({"error":{"code":1003,"name":"NotAuthenticated","message":"expired"}})", ""};
    return Ok({{"user", UserJson("U1", "Ann")}});
  };
  {
    services::RemoteAuthService auth(session, std::make_unique<ScriptedHttpClient>(respond),
                                     nullptr, file);
    EXPECT_FALSE(auth.CurrentUser());
    auto in = auth.SignInAnonymously();
    ASSERT_TRUE(in.IsSucceeded()) << in.Error();
    EXPECT_EQ(auth.CurrentUser()->userId, "U1");
    ASSERT_TRUE(auth.UpdateUserProfile({std::string("Ann"), std::nullopt}).IsSucceeded());
    EXPECT_EQ(auth.CurrentUser()->displayName, "Ann");
    EXPECT_EQ(Header(seen.back(), "Authorization"), "Bearer A-1");
    EXPECT_EQ(json::parse(seen.back().body), json({{"displayName", "Ann"}}));
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  {
    services::RemoteAuthService auth(session, std::make_unique<ScriptedHttpClient>(respond),
                                     nullptr, file);
    ASSERT_TRUE(auth.CurrentUser());
    EXPECT_EQ(auth.CurrentUser()->displayName, "Ann");
    EXPECT_TRUE(seen.back().url.ends_with("/v1/auth/currentUser"));
  }
  {
    // Another server's user is not this one's.
    auto other = std::make_shared<services::ServerSession>("http://10.0.0.2:8470");
    services::RemoteAuthService auth(other, std::make_unique<ScriptedHttpClient>(respond), nullptr,
                                     file);
    EXPECT_FALSE(auth.CurrentUser());
  }
  serverKnowsUser = false;
  {
    services::RemoteAuthService auth(session, std::make_unique<ScriptedHttpClient>(respond),
                                     nullptr, file);
    EXPECT_FALSE(auth.CurrentUser());
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(RemoteAuthService, ProfileCallsNeedASignedInUser) {
  auto session = std::make_shared<services::ServerSession>(kBase);
  auto client = std::make_unique<ScriptedHttpClient>([](const HttpRequest&) { return Ok({}); });
  auto* http = client.get();
  services::RemoteAuthService auth(session, std::move(client), nullptr, {});
  EXPECT_TRUE(auth.UpdateUserProfile({std::string("Ann"), std::nullopt}).IsFaulted());
  EXPECT_TRUE(auth.LinkWithCredential(services::AuthService::FacebookCredential("t")).IsFaulted());
  EXPECT_TRUE(http->Sent().empty());
  // An answer without a user is the server's fault, not a signed-in nobody.
  auto in = auth.SignInAnonymously();
  EXPECT_TRUE(in.IsFaulted());
  EXPECT_FALSE(auth.CurrentUser());
}

TEST(RemoteIdentityService, ListsTheNamesThisInstallationSignedInWith) {
  testing::TempDir dir("remote-names");
  auto file = dir.Path() / services::RemoteIdentityService::kNamesFileName;
  auto session = std::make_shared<services::ServerSession>(kBase);
  auto respond = [](const HttpRequest& r) {
    std::string name = json::parse(r.body).value("name", "");
    std::string password = json::parse(r.body).value("password", "");
    if (name == "taken!")
      return HttpResponse{400, R"({"error":{"code":1000,"message":"a name of letters"}})", ""};
    if (password != "pass-" + name)
      return HttpResponse{
          401,
          R"({"error":{"code":1020,"message":"That name is taken, or the password is wrong."}})",
          ""};
    if (name == "Locked")
      return HttpResponse{429, R"({"error":{"code":1021,"message":"Too many failed sign-ins."}})",
                          ""};
    return Ok({{"userId", "S-" + name}, {"name", name}, {"accessToken", "tok"}, {"expiresAt", 99}});
  };
  auto names = [](platform::SocialIdentityService& s) {
    std::vector<std::string> out;
    s.AccountNames([&](std::vector<std::string> n) { out = std::move(n); });
    return out;
  };
  {
    services::RemoteIdentityService identity(session, std::make_unique<ScriptedHttpClient>(respond),
                                             file);
    platform::SocialSignIn ann, bad, wrong, locked;
    identity.SignIn("Ann", "pass-Ann", [&](platform::SocialSignIn in) { ann = in; });
    identity.SignIn("Bob", "pass-Bob", [](platform::SocialSignIn) {});
    identity.SignIn("Ann", "pass-Ann", [](platform::SocialSignIn) {});
    identity.SignIn("taken!", "pass-taken!", [&](platform::SocialSignIn in) { bad = in; });
    identity.SignIn("Cy", "guess", [&](platform::SocialSignIn in) { wrong = in; });
    identity.SignIn("Locked", "pass-Locked", [&](platform::SocialSignIn in) { locked = in; });
    EXPECT_EQ(ann.error, "");
    EXPECT_EQ(bad.refusal, platform::SignInRefusal::BadInput);
    EXPECT_EQ(wrong.refusal, platform::SignInRefusal::WrongPassword);
    EXPECT_EQ(wrong.error, "That name is taken, or the password is wrong.");
    EXPECT_EQ(locked.refusal, platform::SignInRefusal::TooManyAttempts);
    EXPECT_EQ(ann.userId, "S-Ann");
    EXPECT_EQ(ann.expiresAt, 99);
    EXPECT_NE(bad.error.find("a name of letters"), std::string::npos) << bad.error;
    EXPECT_EQ(names(identity), (std::vector<std::string>{"Ann", "Bob"}));
  }
  services::RemoteIdentityService again(session, std::make_unique<ScriptedHttpClient>(respond),
                                        file);
  EXPECT_EQ(names(again), (std::vector<std::string>{"Ann", "Bob"}));
  services::RemoteIdentityService other(std::make_shared<services::ServerSession>(
                                            "http://10.0.0.2:1"),
                                        std::make_unique<ScriptedHttpClient>(respond), file);
  EXPECT_TRUE(names(other).empty());
}

}  // namespace
}  // namespace ringshot
