#pragma once
// One game client of the embedded backend: it runs its calls on its own worker (in order),
// keeps the session ticket of its last sign-in to itself, and posts every answer to the
// main-thread queue. Many clients may share one SqliteBackendEngine.
#include <memory>
#include <mutex>
#include <string>

#include "engine/main_thread_queue.h"
#include "services/game_backend.h"
#include "services/sqlite_backend_engine.h"
#include "services/worker_pool.h"

namespace ringshot::services {

class EmbeddedGameBackend : public GameBackend {
 public:
  EmbeddedGameBackend(std::shared_ptr<SqliteBackendEngine> engine,
                      engine::MainThreadQueue& mainThread);
  ~EmbeddedGameBackend() override;

  void SetTitleId(const std::string& titleId) override;
  void LoginWithDevice(const DeviceLoginRequest& request, ResultCallback<LoginResult> onResult,
                       ErrorCallback onError) override;
  void LoginWithFacebook(const FacebookLoginRequest& request, ResultCallback<LoginResult> onResult,
                         ErrorCallback onError) override;
  void LinkDevice(const LinkDeviceRequest& request, ResultCallback<EmptyResult> onResult,
                  ErrorCallback onError) override;
  void UnlinkDevice(const UnlinkDeviceRequest& request, ResultCallback<EmptyResult> onResult,
                    ErrorCallback onError) override;
  void LinkFacebook(const LinkFacebookRequest& request, ResultCallback<LinkFacebookResult> onResult,
                    ErrorCallback onError) override;
  void GetAccountInfo(ResultCallback<AccountInfo> onResult, ErrorCallback onError) override;
  void GetPlayerProfile(ResultCallback<PlayerProfile> onResult, ErrorCallback onError) override;
  void UpdateDisplayName(const std::string& displayName,
                         ResultCallback<UpdateDisplayNameResult> onResult,
                         ErrorCallback onError) override;
  void UpdateAvatarUrl(const std::string& imageUrl, ResultCallback<EmptyResult> onResult,
                       ErrorCallback onError) override;
  void UpdatePlayerStatistics(const std::vector<StatisticUpdate>& statistics,
                              ResultCallback<EmptyResult> onResult, ErrorCallback onError) override;
  void GetLeaderboard(const LeaderboardRequest& request, ResultCallback<LeaderboardResult> onResult,
                      ErrorCallback onError) override;
  void GetFriendLeaderboard(const LeaderboardRequest& request,
                            ResultCallback<LeaderboardResult> onResult,
                            ErrorCallback onError) override;
  void GetFriendsList(const FriendsListRequest& request, ResultCallback<FriendsListResult> onResult,
                      ErrorCallback onError) override;
  void WaitIdle() override;

 private:
  // Runs `work` (returning a BackendOutcome<R>) on the worker and posts its answer.
  template <class R, class Work>
  void Run(Work work, ResultCallback<R> onResult, ErrorCallback onError);
  // Sign-ins also replace this client's session.
  template <class Request, class Login>
  void RunLogin(Request request, Login login, ResultCallback<LoginResult> onResult,
                ErrorCallback onError);
  std::string Ticket() const;

  std::shared_ptr<SqliteBackendEngine> m_engine;
  engine::MainThreadQueue& m_mainThread;
  mutable std::mutex m_mutex;
  std::string m_titleId;
  std::string m_ticket;
  WorkerPool m_worker{1};  // last: joined first
};

}  // namespace ringshot::services
