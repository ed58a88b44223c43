// The remote services against the real ringshot-server, and two headless games sharing it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/share_dir.h"

#include "platform/platform_factory.h"
#include "services/remote_auth_service.h"
#include "services/remote_document_store.h"
#include "services/remote_game_backend.h"
#include "services/remote_identity_service.h"
#include "tests/remote/canned_server.h"
#include "tests/support/process.h"
#include "tests/support/server_process.h"
#include "tests/support/service_pump.h"

namespace ringshot {
namespace {

using nlohmann::json;

// One installation of the game: its own session, backend and store on the server.
struct Player {
  engine::MainThreadQueue queue;
  std::shared_ptr<services::ServerSession> session;
  std::unique_ptr<services::RemoteGameBackend> backend;
  std::unique_ptr<services::RemoteDocumentStore> store;
  std::string id;

  explicit Player(const std::string& url)
      : session(std::make_shared<services::ServerSession>(url)) {
    platform::PlatformFactory factory(platform::PlatformOptions{platform::PlatformForm::Headless});
    backend =
        std::make_unique<services::RemoteGameBackend>(session, factory.MakeHttpClient(), queue);
    store =
        std::make_unique<services::RemoteDocumentStore>(session, factory.MakeHttpClient(), queue);
    backend->SetTitleId("ringshot");
  }

  // Runs one backend call to its answer; the error's report, or empty on success.
  template <class Request, class Fn>
  std::string Call(Request request, Fn onResult) {
    std::string error;
    bool answered = false;
    backend->Submit(services::BackendCall<Request>{std::move(request),
                                                   [&](const services::ResultOf<Request>& r) {
                                                     onResult(r);
                                                     answered = true;
                                                   },
                                                   [&](const services::BackendError& e) {
                                                     error = e.Report();
                                                     answered = true;
                                                   }});
    EXPECT_TRUE(testing::PumpUntil(*backend, queue, [&] { return answered; }));
    return error;
  }

  void SignIn(const std::string& device, const std::string& name) {
    services::DeviceLoginRequest login;
    login.deviceId = device;
    login.createAccount = true;
    ASSERT_EQ(Call(login, [&](const services::LoginResult& r) { id = r.playerId; }), "");
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(Call(services::UpdateDisplayNameRequest{name}, [](const auto&) {}), "");
  }
};

class RemoteServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_server.Ok()) << "ringshot-server did not start"; }
  testing::ServerProcess m_server{testing::ServerProcess::OwnFolder()};
};

TEST_F(RemoteServer, SignInDocumentsStatisticsAndTheSharedLeaderboard) {
  Player ann(m_server.Url()), bob(m_server.Url());
  ann.SignIn("device-ann", "Ann");
  bob.SignIn("device-bob", "Bob");
  EXPECT_NE(ann.id, bob.id);

  // A document written and read back, its id as the game makes them.
  const std::string doc = "Ann \"the best\"/_" + ann.id;
  services::FieldMap record{{"Trophies", services::Value(std::int64_t{7})},
                            {"Name", services::Value(std::string("Ann"))}};
  auto write = ann.store->Collection("PlayerId").Document(doc).SetMergeAll(record);
  ann.store->WaitIdle();
  ASSERT_TRUE(write.IsSucceeded()) << write.Error();
  auto read = bob.store->Collection("PlayerId").Document(doc).Read();
  bob.store->WaitIdle();
  ASSERT_TRUE(read.IsSucceeded()) << read.Error();
  ASSERT_TRUE(read.Value().Exists());
  EXPECT_EQ(read.Value().ToFieldMap(), record);
  // Not Bob's to write, and the catalog is nobody's.
  auto theft = bob.store->Collection("PlayerId").Document(doc).SetMergeAll(record);
  auto catalog = ann.store->Collection("Catalog").Document("Balls").Set({});
  bob.store->WaitIdle();
  ann.store->WaitIdle();
  EXPECT_TRUE(theft.IsFaulted());
  EXPECT_TRUE(catalog.IsFaulted());

  ASSERT_EQ(ann.Call(services::UpdateStatisticsRequest{{{"Trophies", 30}}}, [](const auto&) {}),
            "");
  ASSERT_EQ(bob.Call(services::UpdateStatisticsRequest{{{"Trophies", 12}}}, [](const auto&) {}),
            "");
  services::LeaderboardRequest top;
  top.statisticName = "Trophies";
  top.maxResultsCount = 10;
  top.profile.showDisplayName = true;
  std::vector<std::pair<std::string, int>> rows;
  ASSERT_EQ(bob.Call(top,
                     [&](const services::LeaderboardResult& r) {
                       for (const auto& row : r.leaderboard)
                         rows.emplace_back(row.displayName.value_or("?"), row.statValue);
                     }),
            "");
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"Ann", 30}, {"Bob", 12}}));
  int bobPlace = -1;
  ASSERT_EQ(bob.Call(services::PlayerRankRequest{"Trophies", ""},
                     [&](const auto& r) { bobPlace = r.position; }),
            "");
  EXPECT_EQ(bobPlace, 1);

  // Another player's device is not Bob's to link: the server's refusal, not a result.
  std::string refused =
      bob.Call(services::LinkDeviceRequest{"device-ann", false}, [](const auto&) {});
  EXPECT_NE(refused, "");
}

TEST_F(RemoteServer, AuthAndSocialSignInKeepTheirUsers) {
  testing::TempDir dir("remote-auth-e2e");
  auto session = std::make_shared<services::ServerSession>(m_server.Url());
  platform::PlatformFactory factory(platform::PlatformOptions{platform::PlatformForm::Headless});
  std::string userId;
  {
    services::RemoteAuthService auth(session, factory.MakeHttpClient(), nullptr,
                                     dir.Path() / "auth.json");
    auto in = auth.SignInAnonymously();
    auth.WaitIdle();
    ASSERT_TRUE(in.IsSucceeded()) << in.Error();
    userId = in.Value().userId;
    auto named = auth.UpdateUserProfile({std::string("Ann"), std::nullopt});
    auth.WaitIdle();
    ASSERT_TRUE(named.IsSucceeded()) << named.Error();
  }
  services::RemoteAuthService again(session, factory.MakeHttpClient(), nullptr,
                                    dir.Path() / "auth.json");
  again.WaitIdle();  // the kept token checked with the server
  ASSERT_TRUE(again.CurrentUser());
  EXPECT_EQ(again.CurrentUser()->userId, userId);
  EXPECT_EQ(again.CurrentUser()->displayName, "Ann");

  services::RemoteIdentityService identity(session, factory.MakeHttpClient(),
                                           dir.Path() / "names.json");
  platform::SocialSignIn in;
  identity.SignIn("Ann", "ann-password", [&](platform::SocialSignIn s) { in = std::move(s); });
  identity.WaitIdle();
  ASSERT_EQ(in.error, "");
  platform::SocialPictureAnswer picture;
  identity.Picture(in.accessToken, "me", 64, 64, true,
                   [&](platform::SocialPictureAnswer p) { picture = std::move(p); });
  identity.WaitIdle();
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.png.substr(1, 3), "PNG");
  std::vector<std::string> names;
  identity.AccountNames([&](std::vector<std::string> n) { names = std::move(n); });
  EXPECT_EQ(names, std::vector<std::string>{"Ann"});
}

#ifdef RINGSHOT_BINARY
// Two installations of the game, each a guest playing one run; each one's leaderboard then
// shows both players.
TEST_F(RemoteServer, TwoHeadlessGamesShareOneLeaderboard) {
  testing::TempDir dirs("remote-games");
  std::string run =
      "frames 3\nclick ConsentYesButton\nseconds 5\nclick PlayButton\nframes 10\n"
      "click EndlessButton\nautoplay 20\n";
  for (int i = 0; i < 40; ++i) run += "tap 270 700\nframes 7\n";  // taps out of time end the run
  run +=
      "seconds 3\nclick PopupOkButton\nframes 5\nclick GameOverMenuButton\nseconds 3\n"
      "click LeaderboardButton\nclick TrophiesTabButton\nseconds 2\ndump\n";
  std::vector<json> boards;
  std::vector<std::string> names;
  for (const char* who : {"first", "second"}) {
    auto r = testing::RunProcess({RINGSHOT_BINARY, "--headless", "--seed", "3", "--server",
                                  m_server.Url(), "--data-dir", dirs.Dir(who).string()},
                                 run);
    ASSERT_EQ(r.status, 0) << r.err;
    json dump = json::parse(r.out);
    ASSERT_TRUE(dump["player"]["loggedIn"].get<bool>()) << r.out;
    ASSERT_GT(dump["best"].get<int>(), 0);
    names.push_back(dump["player"]["name"]);
    boards.push_back(dump["leaderboard"]["rows"]);
  }
  ASSERT_NE(names[0], names[1]);
  ASSERT_EQ(boards[1].size(), 2u) << boards[1].dump();
  std::vector<std::string> shown;
  for (const auto& row : boards[1]) shown.push_back(row["name"]);
  EXPECT_NE(std::find(shown.begin(), shown.end(), names[0]), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), names[1]), shown.end());
  // The second player's own row is the one marked.
  for (const auto& row : boards[1]) EXPECT_EQ(row["you"].get<bool>(), row["name"] == names[1]);
}

// A guest links a social account by typing its name; the next launch is that account, its
// picture downloaded from the address the server hands out, and its name offered at the login.
TEST_F(RemoteServer, ASocialAccountLinkedOnTheServerIsThereAtTheNextLaunch) {
  testing::TempDir dir("remote-social");
  auto launch = [&](const std::string& script) {
    auto r = testing::RunProcess({RINGSHOT_BINARY, "--headless", "--server", m_server.Url(),
                                  "--data-dir", dir.Path().string()},
                                 script);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<json> dumps;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) dumps.push_back(json::parse(line));
    return dumps;
  };
  auto linked = launch(
      "frames 3\nclick ConsentYesButton\nseconds 5\nclick SocialLinkButton\nframes 15\ntype Zoe Quinn\nkey enter\nframes 2\ntype zoe-password\nkey enter\nseconds 2\ndump\n");
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_TRUE(linked[0]["player"]["social"].get<bool>());
  const std::string id = linked[0]["player"]["id"];

  auto next = launch(
      "seconds 5\ndump\nclick SocialLoginButton\nframes 15\nclick LoginName0\nframes 2\n"
      "type zoe-password\nkey enter\nseconds 2\ndump\n");
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0]["player"]["id"], id);
  EXPECT_EQ(next[0]["player"]["name"], "Zoe Quinn");
  EXPECT_TRUE(next[0]["player"]["avatar"].get<bool>());
  const std::string log = m_server.LogWith("GET /v1/static/avatars/");
  EXPECT_NE(log.find("GET /v1/static/avatars/"), std::string::npos) << log;
  EXPECT_TRUE(next[1]["player"]["social"].get<bool>());
  EXPECT_FALSE(next[1]["screens"]["login"].get<bool>());
}

// Board pictures come from the server played on, or from hosts the game is told of: an avatar on
// a host the server's operator lists is not fetched by a game not started with that host.
TEST(RemotePictures, AGameFetchesBoardPicturesOnlyFromItsServerOrTheHostsItIsGiven) {
  std::atomic<int> asked{0};
  testing::CannedServer pictures([&](const testing::CannedServer::Seen&) {
    ++asked;
    return testing::CannedServer::Reply{404, "{}"};
  });
  ASSERT_TRUE(pictures.Ok());
  const std::string host = pictures.Url().substr(7);  // 127.0.0.1:PORT
  testing::ServerProcess server(testing::ServerProcess::OwnFolder({"--avatar-host", host}));
  ASSERT_TRUE(server.Ok());
  Player bob(server.Url());
  bob.SignIn("device-bob", "Bob");
  ASSERT_EQ(bob.Call(services::UpdateAvatarUrlRequest{pictures.Url("/bob.png")},
                     [](const auto&) {}),
            "");
  ASSERT_EQ(bob.Call(services::UpdateStatisticsRequest{{{"Trophies", 5}}}, [](const auto&) {}), "");

  testing::TempDir dirs("remote-pictures");
  const std::string script =
      "frames 3\nclick ConsentYesButton\nseconds 5\nclick LeaderboardButton\n"
      "click TrophiesTabButton\nseconds 3\ndump\n";
  auto look = [&](const char* who, std::vector<std::string> extra) {
    std::vector<std::string> args{RINGSHOT_BINARY, "--headless", "--server",
                                  server.Url(),    "--data-dir", dirs.Dir(who).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = testing::RunProcess(args, script);
    EXPECT_EQ(r.status, 0) << r.err;
    json board = json::parse(r.out)["leaderboard"]["rows"];
    bool bobShown = false;
    for (const auto& row : board) bobShown = bobShown || row["name"] == "Bob";
    EXPECT_TRUE(bobShown) << board.dump();
  };
  look("plain", {});
  EXPECT_EQ(asked.load(), 0) << "a picture on a host the game was not given was fetched";
  look("told", {"--avatar-host", host});
  EXPECT_GE(asked.load(), 1) << "the host the game was given was never asked";
}

// A guest who logs out (and says yes to the question) leaves no live ticket on the server: the
// session ends after the device is unlinked, before the game closes.
TEST_F(RemoteServer, LogOutOnAServerEndsTheSession) {
  testing::TempDir dir("remote-logout");
  auto r = testing::RunProcess(
      {RINGSHOT_BINARY, "--headless", "--server", m_server.Url(), "--data-dir",
       dir.Path().string()},
      "frames 3\nclick ConsentYesButton\nseconds 5\nclick LogOutButton\nframes 15\n"
      "click LogOutYesButton\nseconds 5\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(json::parse(r.out)["closed"].get<bool>()) << r.out;
  const std::string log = m_server.LogWith("POST /v1/backend/EndSession 200");
  const auto unlink = log.find("POST /v1/backend/UnlinkDevice 200");
  const auto ended = log.find("POST /v1/backend/EndSession 200");
  ASSERT_NE(ended, std::string::npos) << log;
  ASSERT_NE(unlink, std::string::npos) << log;
  EXPECT_LT(unlink, ended);
}
#endif

// setup.json's "server": empty plays on the embedded services, an address plays on it (here one
// nobody answers: a first start plays as a guest kept on the device, marked offline), and text
// that is no address is reported and played without.
TEST(RemoteCommandLine, TheServerSettingPicksTheServices) {
#ifdef RINGSHOT_BINARY
  struct Case {
    std::string setting;
    bool offline;
    const char* inErrors;
  };
  const Case cases[] = {
      {"", false, ""},
      {"http://127.0.0.1:" + std::to_string(testing::ClosedPort()), true, "cannot be reached"},
      {"localhost", false, "setup.json's \"server\": 'localhost' is not a server address"},
  };
  const std::filesystem::path data = std::filesystem::path(RINGSHOT_SOURCE_DIR) / "data";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    testing::TempDir share("remote-share");
    std::ifstream in(data / "setup.json");
    json setup = json::parse(in);
    setup["server"] = c.setting;
    std::ofstream(share.Path() / "setup.json") << setup.dump();
    for (const char* name : {"cloud-seed.json", "promo"})
      std::filesystem::create_symlink(data / name, share.Path() / name);
    auto r =
        testing::RunProcess({RINGSHOT_BINARY, "--headless"}, "frames 5\ndump\n",
                            {std::string(platform::ShareDir::kEnv) + "=" + share.Path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const json dump = json::parse(r.out);
    EXPECT_TRUE(dump["player"]["loggedIn"].get<bool>()) << r.err;
    EXPECT_EQ(dump["screens"]["offline"].get<bool>(), c.offline) << r.err;
    EXPECT_NE(r.err.find(c.inErrors), std::string::npos) << r.err;
  }
#else
  GTEST_SKIP() << "sanitizer builds have no game binary";
#endif
}

TEST(RemoteCommandLine, AServerAddressThatIsNoAddressIsRefused) {
#ifdef RINGSHOT_BINARY
  auto r = testing::RunProcess({RINGSHOT_BINARY, "--headless", "--server", "localhost:8470"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--server: 'localhost:8470' is not a server address"), std::string::npos)
      << r.err;
#else
  GTEST_SKIP() << "sanitizer builds have no game binary";
#endif
}

}  // namespace
}  // namespace ringshot
