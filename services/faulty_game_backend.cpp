#include "services/faulty_game_backend.h"

namespace ringshot::services {

FaultyGameBackend::FaultyGameBackend(std::shared_ptr<GameBackend> inner,
                                     engine::MainThreadQueue& mainThread)
    : m_inner(std::move(inner)), m_mainThread(mainThread) {}

template <class R, class Call>
void FaultyGameBackend::Intercept(ResultCallback<R> onResult, ErrorCallback onError, Call call) {
  auto fault = m_plan.TakeNext();
  switch (fault.kind) {
    case Fault::None:
      call(std::move(onResult), std::move(onError));
      return;
    case Fault::Fail:
    case Fault::Cancel: {
      BackendError error;
      if (fault.kind == Fault::Fail) {
        error = {BackendErrorCode::ServiceUnavailable,
                 fault.message.empty() ? "injected failure" : fault.message, {}};
      } else {
        error = {BackendErrorCode::RequestCancelled, "The request was cancelled.", {}};
      }
      m_mainThread.Post([onError = std::move(onError), error] {
        if (onError) onError(error);
      });
      return;
    }
    case Fault::Hang:
      m_plan.Hold([call, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        call(std::move(onResult), std::move(onError));
      });
      return;
    case Fault::Late: {
      auto late = m_plan.Expect();
      // The wrapped backend answers on the main thread; the answer waits there until released.
      call(
          [this, late, onResult](const R& result) {
            m_plan.Arrived(late, [onResult, result] {
              if (onResult) onResult(result);
            });
          },
          [this, late, onError](const BackendError& error) {
            m_plan.Arrived(late, [onError, error] {
              if (onError) onError(error);
            });
          });
      return;
    }
  }
}

#define RINGSHOT_FORWARD(R, expr)                                                        \
  Intercept<R>(std::move(onResult), std::move(onError),                                  \
               [inner = m_inner, request](ResultCallback<R> res, ErrorCallback err) {    \
                 inner->expr;                                                            \
               })

void FaultyGameBackend::LoginWithDevice(const DeviceLoginRequest& request,
                                        ResultCallback<LoginResult> onResult,
                                        ErrorCallback onError) {
  RINGSHOT_FORWARD(LoginResult, LoginWithDevice(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::LoginWithFacebook(const FacebookLoginRequest& request,
                                          ResultCallback<LoginResult> onResult,
                                          ErrorCallback onError) {
  RINGSHOT_FORWARD(LoginResult, LoginWithFacebook(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::LinkDevice(const LinkDeviceRequest& request,
                                   ResultCallback<EmptyResult> onResult, ErrorCallback onError) {
  RINGSHOT_FORWARD(EmptyResult, LinkDevice(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::UnlinkDevice(const UnlinkDeviceRequest& request,
                                     ResultCallback<EmptyResult> onResult, ErrorCallback onError) {
  RINGSHOT_FORWARD(EmptyResult, UnlinkDevice(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::LinkFacebook(const LinkFacebookRequest& request,
                                     ResultCallback<LinkFacebookResult> onResult,
                                     ErrorCallback onError) {
  RINGSHOT_FORWARD(LinkFacebookResult, LinkFacebook(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::GetAccountInfo(ResultCallback<AccountInfo> onResult, ErrorCallback onError) {
  Intercept<AccountInfo>(std::move(onResult), std::move(onError),
                         [inner = m_inner](ResultCallback<AccountInfo> res, ErrorCallback err) {
                           inner->GetAccountInfo(std::move(res), std::move(err));
                         });
}

void FaultyGameBackend::GetPlayerProfile(ResultCallback<PlayerProfile> onResult,
                                         ErrorCallback onError) {
  Intercept<PlayerProfile>(std::move(onResult), std::move(onError),
                           [inner = m_inner](ResultCallback<PlayerProfile> res, ErrorCallback err) {
                             inner->GetPlayerProfile(std::move(res), std::move(err));
                           });
}

void FaultyGameBackend::UpdateDisplayName(const std::string& request,
                                          ResultCallback<UpdateDisplayNameResult> onResult,
                                          ErrorCallback onError) {
  RINGSHOT_FORWARD(UpdateDisplayNameResult, UpdateDisplayName(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::UpdateAvatarUrl(const std::string& request,
                                        ResultCallback<EmptyResult> onResult, ErrorCallback onError) {
  RINGSHOT_FORWARD(EmptyResult, UpdateAvatarUrl(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::UpdatePlayerStatistics(const std::vector<StatisticUpdate>& request,
                                               ResultCallback<EmptyResult> onResult,
                                               ErrorCallback onError) {
  RINGSHOT_FORWARD(EmptyResult, UpdatePlayerStatistics(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::GetLeaderboard(const LeaderboardRequest& request,
                                       ResultCallback<LeaderboardResult> onResult,
                                       ErrorCallback onError) {
  RINGSHOT_FORWARD(LeaderboardResult, GetLeaderboard(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::GetFriendLeaderboard(const LeaderboardRequest& request,
                                             ResultCallback<LeaderboardResult> onResult,
                                             ErrorCallback onError) {
  RINGSHOT_FORWARD(LeaderboardResult, GetFriendLeaderboard(request, std::move(res), std::move(err)));
}

void FaultyGameBackend::GetFriendsList(const FriendsListRequest& request,
                                       ResultCallback<FriendsListResult> onResult,
                                       ErrorCallback onError) {
  RINGSHOT_FORWARD(FriendsListResult, GetFriendsList(request, std::move(res), std::move(err)));
}

#undef RINGSHOT_FORWARD

}  // namespace ringshot::services
