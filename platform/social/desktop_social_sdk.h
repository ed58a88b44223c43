#pragma once
// The desktop social SDK: the local identity provider kept by the services stands in for the
// social network. A login waits for the game's login dialog to name the account; Graph queries
// and shares go to the provider with the current access token. Answers come back through the
// main-thread queue, in a later frame than the request.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/main_thread_queue.h"
#include "platform/social/social_identity_service.h"
#include "platform/social/social_sdk.h"

namespace ringshot::platform {

class DesktopSocialSdk : public SocialSdk {
 public:
  DesktopSocialSdk(engine::MainThreadQueue& mainThread,
                   std::shared_ptr<SocialIdentityService> provider);
  // Waits for the provider's answers in flight, which would otherwise reach a gone queue.
  ~DesktopSocialSdk() override;

  void Init(std::function<void()> onInitComplete) override;
  bool IsInitialized() const override { return m_state->initialized; }
  void ActivateApp() override;
  void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                SocialCallback callback) override;
  bool IsLoggedIn() const override;
  std::optional<SocialAccessToken> CurrentAccessToken() const override;
  void GraphGet(const std::string& query, SocialCallback callback) override;
  void ShareLink(const ShareLinkRequest& link, SocialCallback callback) override;
  void LogOut() override;

  bool LoginDialogWanted() const override { return m_state->waitingLogin != nullptr; }
  void CompleteLogin(const std::string& socialName, const std::string& password) override;
  bool LoginDialogChecking() const override {
    return m_state->waitingLogin && m_state->waitingLogin->checking;
  }
  std::string LoginDialogMessage() const override {
    return m_state->waitingLogin ? m_state->waitingLogin->message : std::string();
  }
  void CancelLogin() override;
  void KnownAccounts(std::function<void(std::vector<std::string>)> callback) override;

 private:
  struct WaitingLogin {
    std::vector<std::string> permissions;
    SocialCallback callback;
    bool checking = false;
    std::string message;
  };
  // Touched on the main thread only; answers reach it through the queue.
  struct State {
    bool initialized = false;
    std::optional<SocialAccessToken> token;
    std::shared_ptr<WaitingLogin> waitingLogin;
  };

  void Answer(SocialCallback callback, SocialAnswer answer);
  // A function, callable from any thread, that hands an answer to `callback` on the main thread
  // in a later frame; answers reaching a gone SDK are dropped, as the game that asked has gone.
  std::function<void(SocialAnswer)> Deliverer(SocialCallback callback);
  // Runs `fn` with the state on the main thread in a later frame, unless the SDK has gone.
  void OnMain(std::function<void(State&)> fn);

  engine::MainThreadQueue& m_mainThread;
  std::shared_ptr<SocialIdentityService> m_provider;
  std::shared_ptr<State> m_state;
};

}  // namespace ringshot::platform
