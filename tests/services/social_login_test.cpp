// The desktop social SDK over the local identity provider: a login the dialog answers, the
// Graph queries the game sends with the shapes it reads, sharing, log-out, and every answer on
// the main thread in a later frame than the request.
#include <gtest/gtest.h>

#include <thread>

#include "backend/sqlite/identity_provider.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "platform/platform_factory.h"
#include "services/embedded_identity_service.h"
#include "tests/support/service_pump.h"

using namespace ringshot;
using platform::GraphQuery;
using platform::SocialAnswer;

namespace {

// Puts the SDK, the identity service, the provider and the queue together the way the game does,
// all in one process. The SDK asks the service, the service's worker answers from the provider's
// database file, and the answer reaches the test's callback when the queue is run.
class SocialLoginTest : public ::testing::Test {
 protected:
  SocialLoginTest()
      : provider(std::make_shared<services::IdentityProvider>(dir.File("backend.sqlite"))),
        service(services::MakeEmbeddedIdentityService(provider)),
        sdk(platform::PlatformFactory(
                platform::PlatformOptions{platform::PlatformForm::Desktop, {}})
                .MakeSocialSdk(queue, service)) {}

  // One frame's turn of the main-thread queue, after the provider has answered what it was asked.
  void Frame() {
    // The wait comes first, so the worker has finished before the queue is run. One frame may
    // still be too few: a Graph answer is delivered on the second turn of the queue, as
    // AnswersArriveOnTheMainThreadInALaterFrame shows.
    service->WaitIdle();
    queue.RunPending();
  }
  // Gives up after 20 frames, so a missing answer fails the test instead of hanging it. The
  // condition is read once more at the end, so one met in the twentieth frame still counts.
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 20 && !done(); ++i) Frame();
    return done();
  }
  // Turns a callback query into a plain call. With no answer in time it records a failure naming
  // the query and returns a default answer, so the test goes on to its own checks.
  SocialAnswer Ask(const std::string& query) {
    std::optional<SocialAnswer> got;
    sdk->GraphGet(query, [&](const SocialAnswer& a) { got = a; });
    EXPECT_TRUE(Until([&] { return got.has_value(); })) << query;
    return got.value_or(SocialAnswer{});
  }
  // The ASSERTs leave only this helper, not the test that called it. A name the fresh database has
  // not seen is accepted with whatever password comes first, so tests need no set-up for an
  // account.
  void InitAndLogIn(const std::string& name) {
    bool ready = false;
    sdk->Init([&] { ready = true; });
    ASSERT_TRUE(Until([&] { return ready; }));
    std::optional<SocialAnswer> login;
    sdk->LogInWithReadPermissions({"public_profile", "email"},
                                  [&](const SocialAnswer& a) { login = a; });
    ASSERT_TRUE(sdk->LoginDialogWanted());
    sdk->CompleteLogin(name, "a password");
    ASSERT_TRUE(Until([&] { return login.has_value(); }));
    ASSERT_TRUE(login->Ok()) << login->error;
  }

  // The order of these members matters. The constructor reads dir, queue and service to build
  // those below them, and destruction runs in reverse: the SDK goes while the queue and service
  // still exist, and the directory is removed last.
  ringshot::testing::TempDir dir;
  engine::MainThreadQueue queue;
  std::shared_ptr<services::IdentityProvider> provider;
  std::shared_ptr<platform::SocialIdentityService> service;
  std::unique_ptr<platform::SocialSdk> sdk;
};

}  // namespace

TEST(GraphQuery, SpellsTheQueriesTheGameSends) {
  EXPECT_EQ(GraphQuery::Profile("me"), "/me");
  // Width is the first argument but height is spelled first in the query; the unequal 300 and 200
  // would show a swap.
  EXPECT_EQ(GraphQuery::Picture("me", 300, 200), "/me/picture?type=square&height=200&width=300");
  EXPECT_EQ(GraphQuery::PictureUrl("me", 300, 300),
            "/me/picture?type=square&height=300&width=300&redirect=false");
}

TEST_F(SocialLoginTest, ALoginWaitsForTheDialogAndGivesATokenTheBackendAccepts) {
  bool ready = false;
  sdk->Init([&] { ready = true; });
  // Init reports through the queue, so nothing is ready until a frame has run.
  EXPECT_FALSE(sdk->IsInitialized());
  ASSERT_TRUE(Until([&] { return ready; }));
  EXPECT_TRUE(sdk->IsInitialized());
  sdk->ActivateApp();
  EXPECT_FALSE(sdk->IsLoggedIn());

  std::optional<SocialAnswer> login;
  sdk->LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                [&](const SocialAnswer& a) { login = a; });
  EXPECT_TRUE(sdk->LoginDialogWanted());
  std::optional<SocialAnswer> second;
  // Asked while the first login is still open: this one is answered with an error and the first is
  // left untouched.
  sdk->LogInWithReadPermissions({"public_profile"}, [&](const SocialAnswer& a) { second = a; });
  ASSERT_TRUE(Until([&] { return second.has_value(); }));
  EXPECT_FALSE(second->Ok()) << "one login at a time";
  EXPECT_FALSE(login.has_value()) << "the first still waits for the player";

  sdk->CompleteLogin("Ann Lee", "a password");
  EXPECT_TRUE(sdk->LoginDialogChecking());
  ASSERT_TRUE(Until([&] { return login.has_value(); }));
  EXPECT_FALSE(sdk->LoginDialogWanted());
  ASSERT_TRUE(login->Ok()) << login->error;
  EXPECT_EQ(login->TypeName(), "LoginResult");
  auto token = sdk->CurrentAccessToken();
  ASSERT_TRUE(token.has_value());
  EXPECT_TRUE(sdk->IsLoggedIn());
  EXPECT_EQ(login->result["user_id"], token->userId);
  EXPECT_EQ(login->result["access_token"], token->tokenString);
  // Three permissions were asked for; user_friends is declined, and the login still succeeds with
  // the other two. The comparison covers order as well as content.
  EXPECT_EQ(login->result["granted_permissions"], (nlohmann::json{"public_profile", "email"}));
  EXPECT_EQ(login->result["declined_permissions"], (nlohmann::json{"user_friends"}));
  EXPECT_EQ(token->permissions, (std::vector<std::string>{"public_profile", "email"}));

  // The backend shares the provider that issued the token as well as its database file, so the
  // sign-in checks a token from the real login path.
  services::SqliteBackendEngine backend(dir.File("backend.sqlite"), {}, provider);
  auto signIn = backend.LoginWithFacebook({"TITLE", token->tokenString, true, {}});
  ASSERT_TRUE(signIn.Ok()) << signIn.error.Report();

  std::vector<std::string> names;
  sdk->KnownAccounts([&](std::vector<std::string> n) { names = std::move(n); });
  ASSERT_TRUE(Until([&] { return !names.empty(); }));
  EXPECT_EQ(names, std::vector<std::string>{"Ann Lee"});

  // Log-out takes effect at once: the token is gone before another frame runs.
  sdk->LogOut();
  EXPECT_FALSE(sdk->IsLoggedIn());
  EXPECT_FALSE(sdk->CurrentAccessToken());
  EXPECT_FALSE(Ask("/me").Ok()) << "no token after log-out";
}

TEST_F(SocialLoginTest, CancellingTheDialogAnswersCancelledAndLeavesNoToken) {
  bool ready = false;
  sdk->Init([&] { ready = true; });
  ASSERT_TRUE(Until([&] { return ready; }));
  std::optional<SocialAnswer> login;
  sdk->LogInWithReadPermissions({"public_profile", "email"},
                                [&](const SocialAnswer& a) { login = a; });
  sdk->CancelLogin();
  ASSERT_TRUE(Until([&] { return login.has_value(); }));
  // A cancel is told apart from a failure: the flag is set and the error text stays empty.
  EXPECT_TRUE(login->cancelled);
  EXPECT_TRUE(login->error.empty());
  EXPECT_FALSE(sdk->IsLoggedIn());

  // A refused name or password keeps the login waiting, with the provider's reason for the
  // dialog; the right one then answers it.
  login.reset();
  sdk->LogInWithReadPermissions({"public_profile"}, [&](const SocialAnswer& a) { login = a; });
  sdk->CompleteLogin("   ", "a password");
  // The login callback stays silent on a refusal, so the end of the check is what to wait for
  // here.
  ASSERT_TRUE(Until([&] { return !sdk->LoginDialogChecking(); }));
  EXPECT_EQ(sdk->LoginDialogMessage(), "A name needs 2 to 50 characters.");
  EXPECT_TRUE(sdk->LoginDialogWanted());
  // Registers Ann directly with the provider, so the next attempt has a stored password to be
  // wrong against.
  ASSERT_TRUE(provider->SignIn("Ann", "a password").error.empty());
  sdk->CompleteLogin("Ann", "not the password");
  ASSERT_TRUE(Until([&] { return !sdk->LoginDialogChecking(); }));
  EXPECT_EQ(sdk->LoginDialogMessage(), services::IdentityProvider::kWrongPassword);
  EXPECT_FALSE(login.has_value());
  EXPECT_FALSE(sdk->IsLoggedIn());
  sdk->CompleteLogin("ann", "a password");
  ASSERT_TRUE(Until([&] { return login.has_value(); }));
  EXPECT_TRUE(login->Ok()) << login->error;
  EXPECT_TRUE(sdk->IsLoggedIn());
  EXPECT_FALSE(sdk->LoginDialogWanted());

  // A cancel while the password is being checked wins; the check's late answer changes nothing.
  sdk->LogOut();
  login.reset();
  sdk->LogInWithReadPermissions({"public_profile"}, [&](const SocialAnswer& a) { login = a; });
  sdk->CompleteLogin("Ann", "a password");
  sdk->CancelLogin();
  ASSERT_TRUE(Until([&] { return login.has_value(); }));
  EXPECT_TRUE(login->cancelled);
  // Two more turns give the overtaken check time to deliver its answer, so the test would notice
  // if it logged the player in.
  Frame();
  Frame();
  EXPECT_FALSE(sdk->IsLoggedIn());
}

// Login, query and share must each answer with an error through the queue rather than stay silent,
// and the login must not open the dialog.
TEST_F(SocialLoginTest, NothingWorksBeforeInit) {
  std::vector<SocialAnswer> got;
  auto keep = [&](const SocialAnswer& a) { got.push_back(a); };
  sdk->LogInWithReadPermissions({"public_profile"}, keep);
  sdk->GraphGet("/me", keep);
  sdk->ShareLink({"https://example.org", "", "", ""}, keep);
  EXPECT_FALSE(sdk->LoginDialogWanted());
  ASSERT_TRUE(Until([&] { return got.size() == 3; }));
  for (const auto& a : got) EXPECT_FALSE(a.error.empty()) << a.TypeName();
}

TEST_F(SocialLoginTest, GraphQueriesAnswerInTheShapesTheGameReads) {
  InitAndLogIn("zoe");
  std::string id = sdk->CurrentAccessToken()->userId;

  auto me = Ask(GraphQuery::Profile("me"));
  ASSERT_TRUE(me.Ok()) << me.error;
  EXPECT_EQ(me.result["name"], "zoe");
  EXPECT_EQ(me.result["id"], id);
  // A profile comes back as JSON alone, a picture as decoded pixels in `texture`.
  EXPECT_FALSE(me.texture);
  EXPECT_EQ(Ask(GraphQuery::Profile(id)).result["name"], "zoe");

  auto picture = Ask(GraphQuery::Picture("me", 300, 300));
  ASSERT_TRUE(picture.Ok()) << picture.error;
  ASSERT_TRUE(picture.texture.has_value());
  EXPECT_EQ(picture.texture->width, 300);
  EXPECT_EQ(picture.texture->height, 300);
  // Four bytes a pixel: 300 x 300 x 4 = 360000.
  EXPECT_EQ(picture.texture->rgba.size(), 300u * 300u * 4u);
  // Height comes before width in the query; a non-square request shows which is which.
  auto tall = Ask("/me/picture?type=square&height=120&width=80");
  ASSERT_TRUE(tall.texture.has_value());
  EXPECT_EQ(tall.texture->width, 80);
  EXPECT_EQ(tall.texture->height, 120);

  // With redirect=false the same picture query answers with JSON holding the address under
  // data.url, and no pixels.
  auto address = Ask(GraphQuery::PictureUrl("me", 300, 300));
  ASSERT_TRUE(address.Ok()) << address.error;
  EXPECT_FALSE(address.texture);
  ASSERT_TRUE(address.result["data"].is_object());
  std::string url = address.result["data"]["url"];
  EXPECT_NE(url.find(id), std::string::npos);
  EXPECT_EQ(provider->PicturePng(id, 300, 300).has_value(), true);

  // In turn: no leading slash, no target, an unknown edge, no width, a type other than square, a
  // height that is not a number, a query on the profile, and an id no account here has. Each must
  // give an error, still typed GraphResult.
  for (std::string bad : {"me", "/", "/me/friends", "/me/picture?type=square&height=300",
                          "/me/picture?type=large&height=3&width=3", "/me/picture?height=x&width=3",
                          "/me?fields=email", "/1000000000000000"}) {
    auto answer = Ask(bad);
    EXPECT_FALSE(answer.error.empty()) << bad;
    EXPECT_EQ(answer.TypeName(), "GraphResult");
  }
}

TEST_F(SocialLoginTest, SharingALinkNeedsALoginAndAWebAddress) {
  InitAndLogIn("Ann");
  std::optional<SocialAnswer> shared;
  sdk->ShareLink({"https://example.org/ringshot", "Ringshot", "Shoot the rings", ""},
                 [&](const SocialAnswer& a) { shared = a; });
  ASSERT_TRUE(Until([&] { return shared.has_value(); }));
  ASSERT_TRUE(shared->Ok()) << shared->error;
  EXPECT_EQ(shared->TypeName(), "ShareResult");
  EXPECT_TRUE(shared->result["postId"].is_string());

  shared.reset();
  // Only the scheme makes this link unacceptable, as the player is logged in; the refusal keeps
  // the ShareResult type.
  sdk->ShareLink({"file:///etc/passwd", "", "", ""}, [&](const SocialAnswer& a) { shared = a; });
  ASSERT_TRUE(Until([&] { return shared.has_value(); }));
  EXPECT_FALSE(shared->error.empty());
  EXPECT_EQ(shared->TypeName(), "ShareResult");
}

TEST_F(SocialLoginTest, AnswersArriveOnTheMainThreadInALaterFrame) {
  InitAndLogIn("Ann");
  const auto mainThread = std::this_thread::get_id();
  int delivered = 0;
  std::thread::id where;
  // Asked during a frame (the provider answers at once on its worker): that frame's turn of
  // the queue must not deliver it.
  sdk->GraphGet("/me", [&](const SocialAnswer&) {
    ++delivered;
    where = std::this_thread::get_id();
  });
  // Makes sure the answer already exists, so the zero below proves it was held back and not merely
  // late.
  service->WaitIdle();
  queue.RunPending();
  EXPECT_EQ(delivered, 0);
  queue.RunPending();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(where, mainThread);

  // An answer the SDK knows at once (a refused query) waits for a later frame too.
  sdk->GraphGet("/nope/x", [&](const SocialAnswer&) { ++delivered; });
  queue.RunPending();
  EXPECT_EQ(delivered, 1);
  queue.RunPending();
  EXPECT_EQ(delivered, 2);
}

TEST_F(SocialLoginTest, AnAnswerAfterTheSdkHasGoneIsDropped) {
  InitAndLogIn("Ann");
  bool called = false;
  sdk->GraphGet("/me", [&](const SocialAnswer&) { called = true; });
  sdk.reset();  // waits for the provider, then goes
  // Three turns are one more than a live SDK needs to deliver, so a callback that survived would
  // have run.
  for (int i = 0; i < 3; ++i) queue.RunPending();
  EXPECT_FALSE(called) << "the game that asked has gone with it";
}
