#pragma once
// The game backend the game talks to: accounts, sign-in methods, display names, avatar URLs,
// statistics and leaderboards. Every call ends in exactly one of its two callbacks, result or
// error, always delivered on the main thread (through the main-thread queue).
//
// A client holds one session: the sign-in calls open it, and every other call acts for the
// signed-in player alone. Calls made before any sign-in fail with NotAuthenticated.
// Calls of one client are answered in the order they were made.
//
// The operations are written down once, in backend/operations.h; each becomes one BackendCall
// handed to Submit. A form of the backend (embedded, remote, a decorator, a test double) implements
// Submit, SetTitleId and WaitIdle, and so every operation at once.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "backend/backend_types.h"
#include "backend/operations.h"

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

// One operation in flight: what was asked, and where its answer goes.
template <class Request>
struct BackendCall {
  using Result = ResultOf<Request>;
  Request request;
  ResultCallback<Result> onResult;
  ErrorCallback onError;

  // Runs the one callback the outcome calls for.
  void Answer(const BackendOutcome<Result>& outcome) const {
    if (outcome.Ok()) {
      if (onResult) onResult(*outcome.result);
    } else if (onError) {
      onError(outcome.error);
    }
  }
  void Fail(const BackendError& error) const {
    if (onError) onError(error);
  }
};

// One call of every operation the game may make, as backend/operations.h lists them.
using AnyBackendCall = ringshot::backend::GameCallVariant<BackendCall>;

class GameBackend {
 public:
  virtual ~GameBackend() = default;

  // The title id sent with sign-ins whose request leaves it empty.
  virtual void SetTitleId(const std::string& titleId) = 0;
  // Starts one operation; its answer arrives through the call's callbacks on the main thread.
  virtual void Submit(AnyBackendCall call) = 0;
  // Blocks until every call made so far has been answered into the main-thread queue (the
  // callbacks then run at the queue's next turn). Tests and shutdown only.
  virtual void WaitIdle() = 0;

  void LoginWithDevice(const DeviceLoginRequest& request, ResultCallback<LoginResult> onResult,
                       ErrorCallback onError) {
    Call(request, std::move(onResult), std::move(onError));
  }
  void LoginWithFacebook(const FacebookLoginRequest& request, ResultCallback<LoginResult> onResult,
                         ErrorCallback onError) {
    Call(request, std::move(onResult), std::move(onError));
  }
  void LinkDevice(const LinkDeviceRequest& request, ResultCallback<EmptyResult> onResult,
                  ErrorCallback onError) {
    Call(request, std::move(onResult), std::move(onError));
  }
  void UnlinkDevice(const UnlinkDeviceRequest& request, ResultCallback<EmptyResult> onResult,
                    ErrorCallback onError) {
    Call(request, std::move(onResult), std::move(onError));
  }
  void LinkFacebook(const LinkFacebookRequest& request, ResultCallback<LinkFacebookResult> onResult,
                    ErrorCallback onError) {
    Call(request, std::move(onResult), std::move(onError));
  }
  void GetAccountInfo(ResultCallback<AccountInfo> onResult, ErrorCallback onError) {
    Call(AccountInfoRequest{}, std::move(onResult), std::move(onError));
  }
  void GetPlayerProfile(ResultCallback<PlayerProfile> onResult, ErrorCallback onError) {
    Call(PlayerProfileRequest{}, std::move(onResult), std::move(onError));
  }
  void UpdateDisplayName(const std::string& displayName,
                         ResultCallback<UpdateDisplayNameResult> onResult, ErrorCallback onError) {
    Call(UpdateDisplayNameRequest{displayName}, std::move(onResult), std::move(onError));
  }
  void UpdateAvatarUrl(const std::string& imageUrl, ResultCallback<EmptyResult> onResult,
                       ErrorCallback onError) {
    Call(UpdateAvatarUrlRequest{imageUrl}, std::move(onResult), std::move(onError));
  }
  void UpdatePlayerStatistics(const std::vector<StatisticUpdate>& statistics,
                              ResultCallback<EmptyResult> onResult, ErrorCallback onError,
                              std::optional<std::string> run = std::nullopt) {
    Call(UpdateStatisticsRequest{statistics, std::move(run)}, std::move(onResult),
         std::move(onError));
  }
  void GetLeaderboard(const LeaderboardRequest& request, ResultCallback<LeaderboardResult> onResult,
                      ErrorCallback onError) {
    Call(request, std::move(onResult), std::move(onError));
  }
  void GetFriendLeaderboard(const LeaderboardRequest& request,
                            ResultCallback<LeaderboardResult> onResult, ErrorCallback onError) {
    Call(FriendLeaderboardRequest{request}, std::move(onResult), std::move(onError));
  }
  void GetFriendsList(const FriendsListRequest& request, ResultCallback<FriendsListResult> onResult,
                      ErrorCallback onError) {
    Call(request, std::move(onResult), std::move(onError));
  }
  void GetPlayerRank(const PlayerRankRequest& request, ResultCallback<PlayerRankResult> onResult,
                     ErrorCallback onError) {
    Call(request, std::move(onResult), std::move(onError));
  }

  // Ends this client's session at the backend (log-out); later calls need a new sign-in.
  void EndSession(ResultCallback<EmptyResult> onResult, ErrorCallback onError) {
    Call(EndSessionRequest{}, std::move(onResult), std::move(onError));
  }

  // The backend every component uses; the app installs it.
  static std::shared_ptr<GameBackend> DefaultInstance();
  static void SetDefaultInstance(std::shared_ptr<GameBackend> backend);

  // Any listed operation, by its request.
  template <class Request>
  void Call(Request request, ResultCallback<ResultOf<Request>> onResult, ErrorCallback onError) {
    Submit(BackendCall<Request>{std::move(request), std::move(onResult), std::move(onError)});
  }
};

}  // namespace ringshot::services
