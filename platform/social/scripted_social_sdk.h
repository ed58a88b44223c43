#pragma once
// The test form of the social SDK: it answers from what the test planned, in the order planned,
// records every request, and delivers each answer through the main-thread queue in a later
// frame, as the desktop form does.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/main_thread_queue.h"
#include "platform/social/social_sdk.h"

namespace ringshot::platform {

class ScriptedSocialSdk : public SocialSdk {
 public:
  explicit ScriptedSocialSdk(engine::MainThreadQueue& mainThread) : m_mainThread(mainThread) {}

  // A login answer that succeeds for this account (the token becomes current when it arrives).
  static SocialAnswer LoginAnswer(const std::string& userId, const std::string& accessToken);
  static SocialAnswer ErrorAnswer(SocialAnswerKind kind, const std::string& error);
  static SocialAnswer CancelledAnswer(SocialAnswerKind kind);
  // "/me"-style answer {"id", "name"}; a picture answer with a texture of one colour; a picture
  // address answer {"data": {"url", ...}}.
  static SocialAnswer ProfileAnswer(const std::string& userId, const std::string& name);
  static SocialAnswer PictureAnswer(int width, int height);
  static SocialAnswer PictureUrlAnswer(const std::string& url, int width, int height);

  // What the test plans. Logins take the next planned answer (a cancelled one when none is
  // left); Graph queries the next planned for that exact query (an error when none is left);
  // shares the next planned share answer (a success when none is left).
  std::deque<SocialAnswer> loginAnswers;
  std::map<std::string, std::deque<SocialAnswer>> graphAnswers;
  std::deque<SocialAnswer> shareAnswers;
  bool answerInit = true;  // false: Init never completes

  // What the game asked for.
  int initCalls = 0;
  int activations = 0;
  int logOuts = 0;
  std::vector<std::vector<std::string>> loginPermissions;
  std::vector<std::string> graphQueries;
  std::vector<ShareLinkRequest> shares;
  std::vector<std::string> dialogNames;

  void Init(std::function<void()> onInitComplete) override;
  bool IsInitialized() const override { return m_initialized; }
  void ActivateApp() override { ++activations; }
  void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                SocialCallback callback) override;
  bool IsLoggedIn() const override { return m_token.has_value(); }
  std::optional<SocialAccessToken> CurrentAccessToken() const override { return m_token; }
  void GraphGet(const std::string& query, SocialCallback callback) override;
  void ShareLink(const ShareLinkRequest& link, SocialCallback callback) override;
  void LogOut() override {
    ++logOuts;
    m_token.reset();
  }
  // The scripted logins answer by themselves; the dialog's calls are only recorded.
  bool LoginDialogWanted() const override { return false; }
  void CompleteLogin(const std::string& socialName, const std::string&) override {
    dialogNames.push_back(socialName);
  }
  bool LoginDialogChecking() const override { return false; }
  std::string LoginDialogMessage() const override { return {}; }
  void CancelLogin() override {}
  void KnownAccounts(std::function<void(std::vector<std::string>)> callback) override;
  std::vector<std::string> knownAccounts;

  // Makes a login current without a login answer (a player still logged in from before).
  void SetCurrentToken(SocialAccessToken token) { m_token = std::move(token); }

 private:
  void Answer(SocialCallback callback, SocialAnswer answer);

  engine::MainThreadQueue& m_mainThread;
  bool m_initialized = false;
  std::optional<SocialAccessToken> m_token;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace ringshot::platform
