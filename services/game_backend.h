#pragma once
// The game backend the game talks to: accounts, sign-in methods, display names, avatar URLs,
// statistics and leaderboards. Every call ends in exactly one of its two callbacks, result or
// error, always delivered on the main thread (through the main-thread queue).
//
// A client holds one session: the sign-in calls open it, and every other call acts for the
// signed-in player alone. Calls made before any sign-in fail with NotAuthenticated.
// Calls of one client are answered in the order they were made.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/backend_types.h"

namespace ringshot::services {

template <class R>
using ResultCallback = std::function<void(const R&)>;
using ErrorCallback = std::function<void(const BackendError&)>;

// Two result callbacks that both run, the first one first.
template <class R>
ResultCallback<R> Both(ResultCallback<R> first, ResultCallback<R> second) {
  return [first = std::move(first), second = std::move(second)](const R& r) {
    if (first) first(r);
    if (second) second(r);
  };
}

class GameBackend {
 public:
  virtual ~GameBackend() = default;

  // The title id sent with sign-ins whose request leaves it empty.
  virtual void SetTitleId(const std::string& titleId) = 0;

  virtual void LoginWithDevice(const DeviceLoginRequest& request, ResultCallback<LoginResult> onResult,
                               ErrorCallback onError) = 0;
  virtual void LoginWithFacebook(const FacebookLoginRequest& request,
                                 ResultCallback<LoginResult> onResult, ErrorCallback onError) = 0;
  virtual void LinkDevice(const LinkDeviceRequest& request, ResultCallback<EmptyResult> onResult,
                          ErrorCallback onError) = 0;
  virtual void UnlinkDevice(const UnlinkDeviceRequest& request, ResultCallback<EmptyResult> onResult,
                            ErrorCallback onError) = 0;
  virtual void LinkFacebook(const LinkFacebookRequest& request,
                            ResultCallback<LinkFacebookResult> onResult, ErrorCallback onError) = 0;
  virtual void GetAccountInfo(ResultCallback<AccountInfo> onResult, ErrorCallback onError) = 0;
  virtual void GetPlayerProfile(ResultCallback<PlayerProfile> onResult, ErrorCallback onError) = 0;
  virtual void UpdateDisplayName(const std::string& displayName,
                                 ResultCallback<UpdateDisplayNameResult> onResult,
                                 ErrorCallback onError) = 0;
  virtual void UpdateAvatarUrl(const std::string& imageUrl, ResultCallback<EmptyResult> onResult,
                               ErrorCallback onError) = 0;
  virtual void UpdatePlayerStatistics(const std::vector<StatisticUpdate>& statistics,
                                      ResultCallback<EmptyResult> onResult,
                                      ErrorCallback onError) = 0;
  virtual void GetLeaderboard(const LeaderboardRequest& request,
                              ResultCallback<LeaderboardResult> onResult, ErrorCallback onError) = 0;
  virtual void GetFriendLeaderboard(const LeaderboardRequest& request,
                                    ResultCallback<LeaderboardResult> onResult,
                                    ErrorCallback onError) = 0;
  virtual void GetFriendsList(const FriendsListRequest& request,
                              ResultCallback<FriendsListResult> onResult, ErrorCallback onError) = 0;

  // Blocks until every call made so far has been answered into the main-thread queue (the
  // callbacks then run at the queue's next turn). Tests and shutdown only.
  virtual void WaitIdle() = 0;

  // The backend every component uses; the app installs it.
  static std::shared_ptr<GameBackend> DefaultInstance();
  static void SetDefaultInstance(std::shared_ptr<GameBackend> backend);
};

}  // namespace ringshot::services
