// The account component's reports and the auth-service user, on a small world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/world.h"
#include "online/firebase_auth.h"
#include "online/playfab_authentication.h"
#include "services/scripted_auth_service.h"

namespace ringshot {
namespace {

// Tests for the account component's error reports, answer checks and refusals, and for the
// auth-service user behind a social login. LogCapture takes over the process-wide log sink while
// it lives and sorts what arrives into errors and plain lines, which the tests then compare word
// for word. FirebaseWorld joins a one-component world to a scripted auth service that records its
// calls and plays back queued outcomes. Both components are also reached through static pointers
// that outlive a world, so these are cleared before a new component is made.
struct LogCapture {
  LogCapture() {
    engine::Log::SetDevelopment(true);
    // The sink captures this object's address, so a LogCapture has to stay where it was built, and
    // only the latest one receives lines.
    engine::Log::SetSink([this](bool isError, std::string_view line) {
      (isError ? errors : lines).emplace_back(line);
    });
  }
  // The sink is removed before the two vectors are destroyed; otherwise the next logged line would
  // be written into a dead object.
  ~LogCapture() {
    engine::Log::SetSink(nullptr);
    engine::Log::SetDevelopment(false);
  }
  std::vector<std::string> lines, errors;
};

TEST(PlayFabErrorCallback, BuildsTheReportExactly) {
  using services::BackendError;
  using services::BackendErrorCode;
  // One input and the exact text expected for it. An empty optional stands for a callback that
  // receives a null error pointer.
  struct Case {
    const char* name;
    std::optional<BackendError> error;
    std::string text;
  };
  // A report is the message plus one line per field, each closed by \r\n, with a field's messages
  // joined by " | ". With an empty message the field details are dropped too: the second case
  // carries A => x and still gives only the fallback text. In the last case DisplayName is written
  // first but AvatarUrl comes out first, because the map's order decides.
  const std::vector<Case> cases = {
      {"no error object", std::nullopt, "PlayFabErrorCallback => [No error message from PlayFab]"},
      {"empty message", BackendError{BackendErrorCode::ServiceUnavailable, "", {{"A", {"x"}}}},
       "PlayFabErrorCallback => [No error message from PlayFab]"},
      {"message only", BackendError{BackendErrorCode::AccountNotFound, "User not found", {}},
       "PlayFabErrorCallback => User not found\r\n"},
      {"one field, two messages",
       BackendError{BackendErrorCode::InvalidParams, "M", {{"A", {"x", "y"}}}},
       "PlayFabErrorCallback => M\r\nA => x | y\r\n"},
      {"two fields in the map's order",
       BackendError{BackendErrorCode::InvalidParams,
                    "Invalid input parameters",
                    {{"DisplayName", {"too short"}}, {"AvatarUrl", {"not http", "too long"}}}},
       "PlayFabErrorCallback => Invalid input parameters\r\nAvatarUrl => not http | too long\r\n"
       "DisplayName => too short\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The report is checked twice: here as the returned string, and below as the single error line
    // the callback logs. &*c.error turns a filled optional into the plain pointer both methods
    // take.
    EXPECT_EQ(PlayFabAuthentication::ErrorReport(c.error ? &*c.error : nullptr), c.text);
    LogCapture log;
    // The previous round's world is gone by now, so the static pointer must not carry its
    // component into this round.
    PlayFabAuthentication::playfabauth = nullptr;
    engine::World world(1);
    auto& account = world.CreateObject("Account").AddComponent<PlayFabAuthentication>();
    account.PlayFabErrorCallback(c.error ? &*c.error : nullptr);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], c.text);
  }
}

// A good answer passes silently and leaves the loading screen up. A refused or cancelled one
// returns false and logs one line with the answer's kind, flag, error and JSON; the refused one
// also shows the loading screen going down.
TEST(ValidateResult, RejectsFailedAnswersWithTheirSecretsHiddenAndTakesTheLoadingScreenDown) {
  engine::World world(1);
  auto& account = world.CreateObject("Account").AddComponent<PlayFabAuthentication>();
  engine::GameObject& loading = world.CreateObject("Loading");
  account.loadingScreen = &loading;
  LogCapture log;

  platform::SocialAnswer ok;
  ok.result = {{"access_token", "t0k-ok"}};
  EXPECT_TRUE(account.ValidateResult(ok));
  EXPECT_TRUE(loading.ActiveSelf());
  EXPECT_TRUE(log.errors.empty());

  platform::SocialAnswer refused;
  refused.kind = platform::SocialAnswerKind::Login;
  refused.error = "boom";
  // Secrets are masked at both depths: access_token at the top and api_key inside nested, while
  // user_id stays readable. The log prints the keys sorted, so nested comes before user_id
  // although it is written last here.
  refused.result = {{"access_token", "t0k-secret"},
                    {"user_id", "u1"},
                    {"nested", {{"api_key", "k3y"}}}};
  EXPECT_FALSE(account.ValidateResult(refused));
  EXPECT_FALSE(loading.ActiveSelf());
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(
      log.errors[0],
      "LoginResult is invalid (Cancelled=False, Error=boom, "
      "JSON={\"access_token\":\"[redacted]\",\"nested\":{\"api_key\":\"[redacted]\"},\"user_id\":\"u1\"})");

  // Being cancelled is enough to fail: there is no error text, and the empty result prints as {}.
  platform::SocialAnswer cancelled;
  cancelled.kind = platform::SocialAnswerKind::Graph;
  cancelled.cancelled = true;
  EXPECT_FALSE(account.ValidateResult(cancelled));
  EXPECT_EQ(log.errors.back(), "GraphResult is invalid (Cancelled=True, Error=, JSON={})");
}

// The component has neither a sign-in nor a title id, so each call must stop at its own guard. The
// whole vectors are compared, so an extra line or a changed order fails as well. The share refusal
// arrives as a plain line, the other three as errors.
TEST(AccountRefusals, NothingIsSentBeforeASignIn) {
  engine::World world(1);
  auto& account = world.CreateObject("Account").AddComponent<PlayFabAuthentication>();
  LogCapture log;
  account.UpdateStat("Trophies", 3);
  account.UpdatePlayFabDisplayUserName(false);
  account.ShareOnFacebook(nullptr, nullptr);
  account.LoginWithFacebook();  // no title id
  EXPECT_EQ(log.errors,
            (std::vector<std::string>{"UpdateStat => Not logged on PlayFab!",
                                      "UpdatePlayFabDisplayUserName => Not logged on PlayFab!",
                                      "PlayFabTitleId is null."}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"ShareOnFacebook => Not logged on Facebook!"}));
}

// The test and the component share one auth service, so a test can queue outcomes and read the
// recorded calls. The component itself belongs to the world and is held here only by raw pointer.
struct FirebaseWorld {
  FirebaseWorld() : world(1), auth(std::make_shared<services::ScriptedAuthService>()) {
    FirebaseAuth::firebase = nullptr;
    component = &world.CreateObject("Firebase").AddComponent<FirebaseAuth>();
    component->auth = auth;
    component->defaultAvatarUrl = "https://example.com/a.png";
  }
  engine::World world;
  std::shared_ptr<services::ScriptedAuthService> auth;
  FirebaseAuth* component;
};

TEST(FirebaseAuthTest, ASocialLoginSignsInAnonymouslyAndNamesTheUserOnce) {
  FirebaseWorld f;
  LogCapture log;
  EXPECT_EQ(FirebaseAuth::firebase, f.component);
  f.component->facebooklogin("Alice");
  // One login makes two calls in a fixed order: the anonymous sign-in first, then a call carrying
  // the name and the default avatar, which needs a user to exist.
  ASSERT_EQ(f.auth->calls.size(), 2u);
  EXPECT_EQ(f.auth->calls[0], "SignInAnonymously");
  EXPECT_NE(f.auth->calls[1].find("Alice"), std::string::npos);
  EXPECT_NE(f.auth->calls[1].find("https://example.com/a.png"), std::string::npos);
  ASSERT_TRUE(f.auth->CurrentUser().has_value());
  bool signedInLine = false;
  // rfind with position 0 matches only at the start of the line, so this looks for the success
  // prefix followed anywhere by the user's id.
  for (const auto& l : log.lines)
    signedInLine |= l.rfind("User signed in successfully: ", 0) == 0 &&
                    l.find(f.auth->CurrentUser()->userId) != std::string::npos;
  EXPECT_TRUE(signedInLine);
  // Signed in already: nothing more, whatever the name.
  f.component->facebooklogin("Someone else");
  EXPECT_EQ(f.auth->calls.size(), 2u);
}

TEST(FirebaseAuthTest, ACancelledOrFailedSignInOnlyLogs) {
  for (bool cancel : {true, false}) {
    FirebaseWorld f;
    // The outcome is queued before the login, which consumes it in place of a normal sign-in.
    f.auth->signIns.push_back(cancel ? services::ScriptedAuthService::Cancel()
                                     : services::ScriptedAuthService::Fault("network down"));
    LogCapture log;
    f.component->anonymouslogin("");
    // The recorded calls end at the sign-in: after a failure no call to name the user may follow.
    EXPECT_EQ(f.auth->calls, (std::vector<std::string>{"SignInAnonymously"}));
    ASSERT_EQ(log.errors.size(), 1u);
    if (cancel)
      EXPECT_NE(log.errors[0].find("canceled"), std::string::npos);
    else
      EXPECT_NE(log.errors[0].find("network down"), std::string::npos);
  }
}

TEST(FirebaseAuthTest, LinkingTheSocialLoginLogsTheOutcome) {
  FirebaseWorld f;
  // Linking needs a current user, so one is set directly instead of going through a sign-in.
  f.auth->SetCurrentUser(services::AuthUser{"u7", "Dana", "", true, {}});
  LogCapture log;
  f.component->linkaccountfacebook();
  EXPECT_EQ(f.auth->calls.back().rfind("LinkWithCredential", 0), 0u);
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Dana"), log.lines.end());
  // The first link ran with nothing queued and succeeded, logging the display name as a line of
  // its own. This fault is meant for the second link, whose error must carry the reason.
  f.auth->links.push_back(services::ScriptedAuthService::Fault("credential refused"));
  f.component->linkaccountfacebook();
  ASSERT_FALSE(log.errors.empty());
  EXPECT_EQ(log.errors.back().rfind("singin encountered error", 0), 0u);
  EXPECT_NE(log.errors.back().find("credential refused"), std::string::npos);
}

}  // namespace
}  // namespace ringshot
