// The auth service: anonymous sign-in kept across launches, profile updates, linking a social
// credential that keeps the user id, its refusals, and the scripted form's planned sequences.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "backend/sqlite/identity_provider.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "services/embedded_auth_service.h"
#include "services/scripted_auth_service.h"
#include "tests/support/service_pump.h"

using namespace ringshot;
using namespace ringshot::services;
using namespace ::ringshot::backend;

namespace {

// Runs the embedded auth service over a SQLite file in a temporary directory, then a scripted
// double that needs no engine. Launches within a test share the file, the identity provider and
// the main-thread queue, so a second launch finds the user the first one left. Service calls
// return pending results that a worker finishes, and the tests wait for that worker before reading
// them. The provider both issues the social tokens and checks them, against a clock the tests can
// advance.
class AuthServiceTest : public ::testing::Test {
 protected:
  AuthServiceTest() {
    IdentityProviderOptions options;
    // The provider is given a function, not a time, so a later change to now also ages tokens it
    // has already issued.
    options.now = [this] { return now.load(); };
    provider = std::make_shared<IdentityProvider>(File(), options);
  }
  std::string File() const { return dir.File("backend.sqlite"); }
  std::unique_ptr<EmbeddedAuthService> Launch() {
    // Each launch gets its own engine, as a restarted program would; just the file and the
    // provider carry over.
    auto engine = std::make_shared<SqliteAuthEngine>(File(), provider);
    EXPECT_TRUE(engine->Ok()) << engine->OpenError();
    auto service = std::make_unique<EmbeddedAuthService>(engine, &queue);
    // Lets any work begun by the constructor finish, so that a user restored from the file is
    // visible to the caller at once.
    service->WaitIdle();
    return service;
  }
  // The call has already been started by the time its result is passed in here. Waiting for the
  // worker is enough to complete it; the main-thread queue need not be run.
  template <class T>
  static PendingResult<T> Done(AuthService& auth, PendingResult<T> r) {
    auth.WaitIdle();
    EXPECT_TRUE(r.IsCompleted());
    return r;
  }

  // Declared first, so destroyed last: the provider, which was given a file inside this directory,
  // is released before it.
  ringshot::testing::TempDir dir;
  engine::MainThreadQueue queue;
  // In seconds. Atomic because the credential check reads it on the service's worker while the
  // test thread may change it.
  std::atomic<std::int64_t> now{1'700'000'000};
  std::shared_ptr<IdentityProvider> provider;
};

}  // namespace

TEST_F(AuthServiceTest, AnonymousSignInThenLinkKeepsTheUserAndOutlivesTheLaunch) {
  std::string userId;
  {
    // The block ends this launch: its service is destroyed before the next one opens the same
    // file.
    auto auth = Launch();
    EXPECT_FALSE(auth->CurrentUser());
    auto signIn = Done(*auth, auth->SignInAnonymously());
    ASSERT_TRUE(signIn.IsSucceeded()) << signIn.Error();
    AuthUser user = signIn.Value();
    userId = user.userId;
    EXPECT_EQ(userId.size(), 28u);
    EXPECT_TRUE(user.isAnonymous);
    ASSERT_TRUE(auth->CurrentUser());
    EXPECT_EQ(auth->CurrentUser()->userId, userId);

    auto update = Done(*auth, auth->UpdateUserProfile({"", "https://example.org/avatar.png"}));
    ASSERT_TRUE(update.IsSucceeded()) << update.Error();
    EXPECT_EQ(auth->CurrentUser()->displayName, "");
    EXPECT_EQ(auth->CurrentUser()->photoUrl, "https://example.org/avatar.png");
    // std::nullopt leaves a field as it was, so this update sets the name while the photo address
    // from the previous one survives.
    ASSERT_TRUE(Done(*auth, auth->UpdateUserProfile({"Ann", std::nullopt})).IsSucceeded());
    EXPECT_EQ(auth->CurrentUser()->photoUrl, "https://example.org/avatar.png") << "kept";

    // A token from this provider is one the service will accept, since the engine verifies
    // credentials with the same object.
    auto social = provider->SignIn("Ann", "a password");
    auto link =
        Done(*auth, auth->LinkWithCredential(AuthService::FacebookCredential(social.accessToken)));
    ASSERT_TRUE(link.IsSucceeded()) << link.Error();
    // Linking turns the anonymous user into a permanent one in place. If the id changed here,
    // whatever is kept under the old id would be cut off from the player.
    EXPECT_EQ(link.Value().userId, userId);
    EXPECT_FALSE(link.Value().isAnonymous);
    EXPECT_EQ(link.Value().providers, std::vector<std::string>{"facebook.com"});
    EXPECT_EQ(auth->CurrentUser()->userId, userId);
    EXPECT_FALSE(auth->CurrentUser()->isAnonymous);
    // Linking the same account again changes nothing and succeeds.
    EXPECT_TRUE(
        Done(*auth, auth->LinkWithCredential(AuthService::FacebookCredential(social.accessToken)))
            .IsSucceeded());
  }
  auto again = Launch();
  ASSERT_TRUE(again->CurrentUser()) << "the installation stays signed in";
  EXPECT_EQ(again->CurrentUser()->userId, userId);
  EXPECT_EQ(again->CurrentUser()->displayName, "Ann");
  EXPECT_FALSE(again->CurrentUser()->isAnonymous);

  again->SignOut();
  EXPECT_FALSE(again->CurrentUser());
  // CurrentUser is already empty when SignOut returns, but the worker must be idle before another
  // launch reads the file, because this service is still alive at that point.
  again->WaitIdle();
  EXPECT_FALSE(Launch()->CurrentUser());
}

// The steps build on each other: nobody signed in, then a user whose bad links fail, then that
// user linked to Ann, then a second user who finds Ann taken. Moving a step changes the reason for
// the refusals after it.
TEST_F(AuthServiceTest, LinksAreRefusedForBadOrTakenCredentialsAndWithNobodySignedIn) {
  auto auth = Launch();
  auto ann = provider->SignIn("Ann", "a password");
  auto bob = provider->SignIn("Bob", "a password");

  auto nobody =
      Done(*auth, auth->LinkWithCredential(AuthService::FacebookCredential(ann.accessToken)));
  EXPECT_TRUE(nobody.IsFaulted());
  EXPECT_FALSE(nobody.Error().empty());
  EXPECT_TRUE(Done(*auth, auth->UpdateUserProfile({"x", std::nullopt})).IsFaulted());

  ASSERT_TRUE(Done(*auth, auth->SignInAnonymously()).IsSucceeded());
  std::string first = auth->CurrentUser()->userId;
  // Each credential has one thing wrong: a genuine token with a character appended, no token, and
  // a genuine token under another provider's name.
  struct Case {
    const char* what;
    AuthCredential credential;
  } cases[] = {
      {"forged token", AuthService::FacebookCredential(ann.accessToken + "0")},
      {"empty token", AuthService::FacebookCredential("")},
      {"other provider", {"apple.com", ann.accessToken}},
  };
  // A failed link must leave the user anonymous and still free to link, which Ann's genuine token
  // proves right after the loop.
  for (const auto& c : cases) {
    auto r = Done(*auth, auth->LinkWithCredential(c.credential));
    EXPECT_TRUE(r.IsFaulted()) << c.what;
    EXPECT_TRUE(auth->CurrentUser()->isAnonymous) << c.what;
  }
  ASSERT_TRUE(
      Done(*auth, auth->LinkWithCredential(AuthService::FacebookCredential(ann.accessToken)))
          .IsSucceeded());
  // A second social account may not join the same user.
  auto second =
      Done(*auth, auth->LinkWithCredential(AuthService::FacebookCredential(bob.accessToken)));
  EXPECT_TRUE(second.IsFaulted());
  // The text is checked because a fault alone would not tell this refusal from the "different
  // user" one below.
  EXPECT_NE(second.Error().find("already been linked"), std::string::npos) << second.Error();

  // Another user may not take Ann's social account.
  ASSERT_TRUE(Done(*auth, auth->SignInAnonymously()).IsSucceeded());
  // Signing in anonymously while a linked user is current makes a new user, which supplies the
  // rival for Ann's account.
  EXPECT_NE(auth->CurrentUser()->userId, first);
  auto taken =
      Done(*auth, auth->LinkWithCredential(AuthService::FacebookCredential(ann.accessToken)));
  EXPECT_TRUE(taken.IsFaulted());
  EXPECT_NE(taken.Error().find("different user"), std::string::npos) << taken.Error();

  // The clock goes from 1'700'000'000 to 1'700'010'800. Bob's account is linked to nobody and the
  // current user has no link, so age is the one thing left to refuse his token for.
  now += 3 * 3600;  // past the token's life
  auto late =
      Done(*auth, auth->LinkWithCredential(AuthService::FacebookCredential(bob.accessToken)));
  EXPECT_TRUE(late.IsFaulted());

  // A user is signed in here, so these two faults come from the name itself: 300 characters is too
  // long, and a line break is not allowed.
  EXPECT_TRUE(
      Done(*auth, auth->UpdateUserProfile({std::string(300, 'x'), std::nullopt})).IsFaulted());
  EXPECT_TRUE(Done(*auth, auth->UpdateUserProfile({"a\nb", std::nullopt})).IsFaulted());
}

namespace {
// Holds the worker inside the credential check until the test opens the gate, so continuations
// can be attached to a result that has certainly not finished.
class GateVerifier : public SocialTokenVerifier {
 public:
  explicit GateVerifier(std::shared_ptr<SocialTokenVerifier> inner) : m_inner(std::move(inner)) {}
  std::optional<SocialIdentity> Verify(const std::string& token) override {
    // A promise hands out its future once, so a gate serves a single Verify; a second call would
    // throw std::future_error.
    m_open.get_future().wait();
    return m_inner->Verify(token);
  }
  // May come before or after Verify starts waiting, since the promise keeps its value. Call it
  // once per gate: setting the value again throws.
  void Open() { m_open.set_value(); }

 private:
  std::shared_ptr<SocialTokenVerifier> m_inner;
  std::promise<void> m_open;
};
}  // namespace

TEST_F(AuthServiceTest, PlainContinuationsRunOnTheWorkerAndMainThreadOnesInTheQueue) {
  auto gate = std::make_shared<GateVerifier>(provider);
  auto engine = std::make_shared<SqliteAuthEngine>(File(), gate);
  // Built by hand instead of through Launch, because the engine needs the gate as its verifier.
  EmbeddedAuthService auth(engine, &queue);
  // Anonymous sign-in checks no credential, so it finishes with the gate still shut. The link
  // below is the call that stops at the gate.
  ASSERT_TRUE(Done(auth, auth.SignInAnonymously()).IsSucceeded());
  auto social = provider->SignIn("Ann", "a password");

  const auto testThread = std::this_thread::get_id();
  std::thread::id plainThread;
  bool mainRan = false;
  auto link = auth.LinkWithCredential(AuthService::FacebookCredential(social.accessToken));
  link.ContinueWith(
      [&](const PendingResult<AuthUser>&) { plainThread = std::this_thread::get_id(); });
  link.ContinueWithOnMainThread([&](const PendingResult<AuthUser>& r) {
    mainRan = r.IsSucceeded() && std::this_thread::get_id() == testThread;
  });
  // Certain rather than a matter of timing: the worker cannot get past Verify until Open is
  // called, so both continuations were attached in time.
  EXPECT_FALSE(link.IsCompleted());
  gate->Open();
  // The plain continuation has run by the time this returns, which is what lets plainThread be
  // read without a lock.
  auth.WaitIdle();
  EXPECT_TRUE(link.IsSucceeded()) << link.Error();
  // A default thread id belongs to no thread, so this shows that the continuation ran at all
  // before the next check compares threads.
  EXPECT_NE(plainThread, std::thread::id());
  EXPECT_NE(plainThread, testThread) << "a plain continuation runs where the work finished";
  EXPECT_FALSE(mainRan) << "waits for the main thread's turn";
  // Runs the queued continuation on the calling thread, which is why mainRan can compare against
  // testThread.
  queue.RunPending();
  EXPECT_TRUE(mainRan);
}

TEST(ScriptedAuthService, FollowsThePlannedSequence) {
  ScriptedAuthService auth;
  // Two planned outcomes for three sign-ins: the first is cancelled, the second faults, and the
  // third, with the plan used up, succeeds.
  auth.signIns = {ScriptedAuthService::Cancel(), ScriptedAuthService::Fault("offline")};
  auth.links = {ScriptedAuthService::Hold()};

  auto cancelled = auth.SignInAnonymously();
  EXPECT_TRUE(cancelled.IsCancelled());
  EXPECT_FALSE(auth.CurrentUser());
  auto faulted = auth.SignInAnonymously();
  EXPECT_TRUE(faulted.IsFaulted());
  EXPECT_EQ(faulted.Error(), "offline");
  auto ok = auth.SignInAnonymously();
  ASSERT_TRUE(ok.IsSucceeded());
  std::string id = ok.Value().userId;
  EXPECT_EQ(auth.CurrentUser()->userId, id);

  EXPECT_TRUE(auth.UpdateUserProfile({"Ann", "https://example.org/a.png"}).IsSucceeded());
  EXPECT_EQ(auth.CurrentUser()->displayName, "Ann");

  auto held = auth.LinkWithCredential(AuthService::FacebookCredential("tok"));
  EXPECT_FALSE(held.IsCompleted());
  std::string linkedId;
  // Attached while the link is held, and run by ReleaseHeld itself: the test neither waits for a
  // worker nor runs a queue before reading linkedId.
  held.ContinueWith([&](const PendingResult<AuthUser>& r) { linkedId = r.Value().userId; });
  auth.ReleaseHeld();
  EXPECT_TRUE(held.IsSucceeded());
  EXPECT_EQ(linkedId, id);
  EXPECT_FALSE(auth.CurrentUser()->isAnonymous);

  auth.SignOut();
  EXPECT_TRUE(auth.UpdateUserProfile({"B", std::nullopt}).IsFaulted());
  // Calls are logged in order whatever their outcome, including the cancelled, faulted and refused
  // ones. A credential shows as its provider without the token, and an absent profile field as
  // nothing, hence "(B, )".
  EXPECT_EQ(auth.calls,
            (std::vector<std::string>{"SignInAnonymously", "SignInAnonymously", "SignInAnonymously",
                                      "UpdateUserProfile(Ann, https://example.org/a.png)",
                                      "LinkWithCredential(facebook.com)", "SignOut",
                                      "UpdateUserProfile(B, )"}));
}
