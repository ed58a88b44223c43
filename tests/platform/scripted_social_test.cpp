// The scripted social SDK answers tests with the exact sequence they plan, records what the game
// asked, and delivers on the main-thread queue in a later frame, as the desktop form does.
#include <gtest/gtest.h>

#include "platform/platform_factory.h"
#include "platform/social/scripted_social_sdk.h"

using namespace ringshot;
using platform::GraphQuery;
using platform::ScriptedSocialSdk;
using platform::SocialAnswer;
using platform::SocialAnswerKind;

TEST(ScriptedSocialSdk, AnswersThePlannedSequenceInLaterFrames) {
  engine::MainThreadQueue queue;
  // The null second argument is enough for the scripted form, whose answers come from the lists
  // filled below.
  auto made =
      platform::PlatformFactory(platform::PlatformOptions{platform::PlatformForm::Scripted, {}})
          .MakeSocialSdk(queue, nullptr);
  // The answer lists and the request records belong to the concrete class, so the test needs the
  // downcast; `made` keeps ownership and `sdk` only borrows.
  auto* sdk = dynamic_cast<ScriptedSocialSdk*>(made.get());
  ASSERT_NE(sdk, nullptr);

  // Answers are used up front to back, with a separate list for each query string. Two logins and
  // two "/me" answers are planned, so the third request of each kind below runs dry.
  sdk->loginAnswers.push_back(ScriptedSocialSdk::CancelledAnswer(SocialAnswerKind::Login));
  sdk->loginAnswers.push_back(ScriptedSocialSdk::LoginAnswer("10001", "tok-1"));
  sdk->graphAnswers["/me"].push_back(
      ScriptedSocialSdk::ErrorAnswer(SocialAnswerKind::Graph, "down"));
  sdk->graphAnswers["/me"].push_back(ScriptedSocialSdk::ProfileAnswer("10001", "Ann"));
  sdk->graphAnswers[GraphQuery::Picture("me", 300, 300)].push_back(
      ScriptedSocialSdk::PictureAnswer(300, 300));
  sdk->graphAnswers[GraphQuery::PictureUrl("me", 300, 300)].push_back(
      ScriptedSocialSdk::PictureUrlAnswer("https://example.org/a.png", 300, 300));

  bool ready = false;
  sdk->Init([&] { ready = true; });
  queue.RunPending();
  EXPECT_FALSE(ready) << "not in the frame that asked";
  queue.RunPending();
  EXPECT_TRUE(ready);
  EXPECT_TRUE(sdk->IsInitialized());

  std::vector<SocialAnswer> got;
  // One callback serves every request, so an index in `got` is also the position in the order of
  // asking.
  auto keep = [&](const SocialAnswer& a) { got.push_back(a); };
  sdk->LogInWithReadPermissions({"public_profile", "email"}, keep);
  sdk->LogInWithReadPermissions({"public_profile", "email"}, keep);
  sdk->LogInWithReadPermissions({"public_profile"}, keep);  // nothing planned: cancelled
  sdk->GraphGet("/me", keep);
  sdk->GraphGet("/me", keep);
  sdk->GraphGet("/me", keep);  // nothing left for it
  sdk->GraphGet(GraphQuery::Picture("me", 300, 300), keep);
  sdk->GraphGet(GraphQuery::PictureUrl("me", 300, 300), keep);
  sdk->ShareLink({"https://example.org", "t", "d", ""}, keep);
  queue.RunPending();
  EXPECT_TRUE(got.empty());
  // A planned success changes the login state only when it is delivered, not when it is asked for.
  EXPECT_FALSE(sdk->IsLoggedIn());
  queue.RunPending();
  // Three logins, five graph queries and one share make nine; the assert guards the indexing
  // below.
  ASSERT_EQ(got.size(), 9u);

  EXPECT_TRUE(got[0].cancelled);
  EXPECT_TRUE(got[1].Ok());
  EXPECT_TRUE(got[2].cancelled);
  EXPECT_EQ(got[3].error, "down");
  EXPECT_EQ(got[4].result["name"], "Ann");
  // With nothing planned, a graph query fails with an error, a login comes back cancelled and a
  // share succeeds.
  EXPECT_FALSE(got[5].error.empty());
  ASSERT_TRUE(got[6].texture.has_value());
  EXPECT_EQ(got[6].texture->width, 300);
  EXPECT_EQ(got[7].result["data"]["url"], "https://example.org/a.png");
  EXPECT_TRUE(got[8].Ok());
  EXPECT_EQ(got[8].TypeName(), "ShareResult");

  // The token is from the second login; the cancelled third one did not clear it.
  ASSERT_TRUE(sdk->CurrentAccessToken().has_value());
  EXPECT_EQ(sdk->CurrentAccessToken()->tokenString, "tok-1");
  EXPECT_EQ(sdk->CurrentAccessToken()->userId, "10001");
  // Requests are recorded even when no answer was planned for them.
  EXPECT_EQ(sdk->loginPermissions.size(), 3u);
  EXPECT_EQ(sdk->graphQueries.size(), 5u);
  ASSERT_EQ(sdk->shares.size(), 1u);
  EXPECT_EQ(sdk->shares[0].contentTitle, "t");

  // Logging out takes effect at once, with no queue run in between.
  sdk->LogOut();
  EXPECT_FALSE(sdk->IsLoggedIn());
  EXPECT_EQ(sdk->logOuts, 1);
}
