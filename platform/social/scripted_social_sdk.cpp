/*
 * Answers social requests from queues the test filled, so the game can be led through success,
 * error and cancelled paths without a provider. For logins, queries and shares the answer is
 * chosen at the call, and only its delivery waits for a later frame. Unlike the desktop form,
 * these requests do not check for Init or a token first.
 */
#include "platform/social/scripted_social_sdk.h"

#include "platform/social/later_frame.h"

namespace ringshot::platform {

SocialAnswer ScriptedSocialSdk::LoginAnswer(const std::string& userId,
                                            const std::string& accessToken) {
  SocialAnswer a;
  a.kind = SocialAnswerKind::Login;
  a.result = {{"access_token", accessToken},
              {"user_id", userId},
              {"expiration_timestamp", "4102444800"},
              {"granted_permissions", {"public_profile", "email"}},
              {"declined_permissions", nlohmann::json::array()}};
  return a;
}

SocialAnswer ScriptedSocialSdk::ErrorAnswer(SocialAnswerKind kind, const std::string& error) {
  SocialAnswer a;
  a.kind = kind;
  a.error = error;
  return a;
}

SocialAnswer ScriptedSocialSdk::CancelledAnswer(SocialAnswerKind kind) {
  SocialAnswer a;
  a.kind = kind;
  a.cancelled = true;
  a.result = {{"cancelled", true}};
  return a;
}

SocialAnswer ScriptedSocialSdk::ProfileAnswer(const std::string& userId, const std::string& name) {
  SocialAnswer a;
  a.result = {{"id", userId}, {"name", name}};
  return a;
}

SocialAnswer ScriptedSocialSdk::PictureAnswer(int width, int height) {
  SocialAnswer a;
  SocialImage image{width, height, {}};
  // Four bytes a pixel, alpha included, all 0xC0: a 2 by 3 picture gets 24 bytes.
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4, 0xC0);
  a.texture = std::move(image);
  return a;
}

SocialAnswer ScriptedSocialSdk::PictureUrlAnswer(const std::string& url, int width, int height) {
  SocialAnswer a;
  a.result = {
      {"data", {{"url", url}, {"width", width}, {"height", height}, {"is_silhouette", false}}}};
  return a;
}

void ScriptedSocialSdk::Answer(SocialCallback callback, SocialAnswer answer) {
  DeliverInLaterFrame(m_mainThread, [callback = std::move(callback), answer = std::move(answer)] {
    if (callback) callback(answer);
  });
}

// The call is counted even when answerInit is false, but then nothing is queued and
// `onInitComplete` is dropped.
void ScriptedSocialSdk::Init(std::function<void()> onInitComplete) {
  ++initCalls;
  if (!answerInit) return;
  // The queued function uses `this`, so it first checks that m_alive, which is destroyed with the
  // SDK, still exists.
  std::weak_ptr<bool> alive = m_alive;
  DeliverInLaterFrame(m_mainThread, [this, alive, done = std::move(onInitComplete)] {
    if (alive.expired()) return;
    m_initialized = true;
    if (done) done();
  });
}

void ScriptedSocialSdk::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                                 SocialCallback callback) {
  loginPermissions.push_back(permissions);
  SocialAnswer answer = CancelledAnswer(SocialAnswerKind::Login);
  if (!loginAnswers.empty()) {
    answer = std::move(loginAnswers.front());
    loginAnswers.pop_front();
  }
  std::weak_ptr<bool> alive = m_alive;
  DeliverInLaterFrame(m_mainThread, [this, alive, callback = std::move(callback), answer]() {
    if (alive.expired()) return;
    // Only an Ok answer changes the token, and it does so before the callback, which then finds
    // itself logged in; other answers leave an earlier token in place.
    if (answer.Ok()) {
      SocialAccessToken token;
      token.tokenString = answer.result.value("access_token", "");
      token.userId = answer.result.value("user_id", "");
      // The expiry must be a decimal string, as LoginAnswer builds it; a missing one becomes 0.
      token.expiresAt = std::stoll(answer.result.value("expiration_timestamp", "0"));
      for (const auto& p : answer.result.value("granted_permissions", nlohmann::json::array()))
        token.permissions.push_back(p.get<std::string>());
      m_token = token;
    }
    if (callback) callback(answer);
  });
}

void ScriptedSocialSdk::GraphGet(const std::string& query, SocialCallback callback) {
  graphQueries.push_back(query);
  // The lookup is by exact query text, and operator[] adds an empty queue for an unplanned query,
  // so unplanned and used-up queries take the same error path.
  auto& planned = graphAnswers[query];
  if (planned.empty())
    return Answer(std::move(callback),
                  ErrorAnswer(SocialAnswerKind::Graph, "no scripted answer for " + query));
  SocialAnswer answer = std::move(planned.front());
  planned.pop_front();
  Answer(std::move(callback), std::move(answer));
}

void ScriptedSocialSdk::ShareLink(const ShareLinkRequest& link, SocialCallback callback) {
  shares.push_back(link);
  SocialAnswer answer;
  answer.kind = SocialAnswerKind::Share;
  // The number counts all shares so far, planned answers included: if the first share used a
  // planned answer, an unplanned second one gets "scripted_2".
  answer.result = {{"postId", "scripted_" + std::to_string(shares.size())}};
  if (!shareAnswers.empty()) {
    answer = std::move(shareAnswers.front());
    shareAnswers.pop_front();
  }
  Answer(std::move(callback), std::move(answer));
}

void ScriptedSocialSdk::KnownAccounts(std::function<void(std::vector<std::string>)> callback) {
  // Copied now, so later changes to knownAccounts do not alter this answer.
  std::vector<std::string> names = knownAccounts;
  DeliverInLaterFrame(m_mainThread, [callback, names] { callback(names); });
}

}  // namespace ringshot::platform
