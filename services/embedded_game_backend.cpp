#include "services/embedded_game_backend.h"

#include <utility>

namespace ringshot::services {

EmbeddedGameBackend::EmbeddedGameBackend(std::shared_ptr<SqliteBackendEngine> engine,
                                         engine::MainThreadQueue& mainThread)
    : m_engine(std::move(engine)), m_mainThread(mainThread) {}

EmbeddedGameBackend::~EmbeddedGameBackend() {
  m_worker.WaitIdle();
  std::lock_guard lock(m_mutex);
  if (!m_ticket.empty()) m_engine->EndSession(m_ticket);
}

void EmbeddedGameBackend::SetTitleId(const std::string& titleId) {
  std::lock_guard lock(m_mutex);
  m_titleId = titleId;
}

std::string EmbeddedGameBackend::Ticket() const {
  std::lock_guard lock(m_mutex);
  return m_ticket;
}

void EmbeddedGameBackend::WaitIdle() { m_worker.WaitIdle(); }

template <class R, class Work>
void EmbeddedGameBackend::Run(Work work, ResultCallback<R> onResult, ErrorCallback onError) {
  m_worker.Post(0, [this, work = std::move(work), onResult = std::move(onResult),
                    onError = std::move(onError)]() mutable {
    // The ticket is read when the call runs, so a call made right after a sign-in uses it.
    BackendOutcome<R> outcome = work(Ticket());
    m_mainThread.Post([outcome = std::move(outcome), onResult = std::move(onResult),
                       onError = std::move(onError)] {
      if (outcome.Ok()) {
        if (onResult) onResult(*outcome.result);
      } else if (onError) {
        onError(outcome.error);
      }
    });
  });
}

template <class Request, class Login>
void EmbeddedGameBackend::RunLogin(Request request, Login login,
                                   ResultCallback<LoginResult> onResult, ErrorCallback onError) {
  {
    std::lock_guard lock(m_mutex);
    if (request.titleId.empty()) request.titleId = m_titleId;
  }
  Run<LoginResult>(
      [this, request = std::move(request), login](const std::string&) {
        BackendOutcome<SignIn> signIn = login(*m_engine, request);
        BackendOutcome<LoginResult> out;
        out.error = signIn.error;
        if (signIn.Ok()) {
          std::string previous;
          {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_ticket, signIn.result->sessionTicket);
          }
          if (!previous.empty()) m_engine->EndSession(previous);
          out.result = std::move(signIn.result->result);
        }
        return out;
      },
      std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::LoginWithDevice(const DeviceLoginRequest& request,
                                          ResultCallback<LoginResult> onResult,
                                          ErrorCallback onError) {
  RunLogin(request,
           [](SqliteBackendEngine& e, const DeviceLoginRequest& r) { return e.LoginWithDevice(r); },
           std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::LoginWithFacebook(const FacebookLoginRequest& request,
                                            ResultCallback<LoginResult> onResult,
                                            ErrorCallback onError) {
  RunLogin(request,
           [](SqliteBackendEngine& e, const FacebookLoginRequest& r) { return e.LoginWithFacebook(r); },
           std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::LinkDevice(const LinkDeviceRequest& request,
                                     ResultCallback<EmptyResult> onResult, ErrorCallback onError) {
  Run<EmptyResult>([e = m_engine, request](const std::string& t) { return e->LinkDevice(t, request); },
                   std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::UnlinkDevice(const UnlinkDeviceRequest& request,
                                       ResultCallback<EmptyResult> onResult, ErrorCallback onError) {
  Run<EmptyResult>([e = m_engine, request](const std::string& t) { return e->UnlinkDevice(t, request); },
                   std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::LinkFacebook(const LinkFacebookRequest& request,
                                       ResultCallback<LinkFacebookResult> onResult,
                                       ErrorCallback onError) {
  Run<LinkFacebookResult>(
      [e = m_engine, request](const std::string& t) { return e->LinkFacebook(t, request); },
      std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::GetAccountInfo(ResultCallback<AccountInfo> onResult,
                                         ErrorCallback onError) {
  Run<AccountInfo>([e = m_engine](const std::string& t) { return e->GetAccountInfo(t); },
                   std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::GetPlayerProfile(ResultCallback<PlayerProfile> onResult,
                                           ErrorCallback onError) {
  Run<PlayerProfile>([e = m_engine](const std::string& t) { return e->GetPlayerProfile(t); },
                     std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::UpdateDisplayName(const std::string& displayName,
                                            ResultCallback<UpdateDisplayNameResult> onResult,
                                            ErrorCallback onError) {
  Run<UpdateDisplayNameResult>(
      [e = m_engine, displayName](const std::string& t) { return e->UpdateDisplayName(t, displayName); },
      std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::UpdateAvatarUrl(const std::string& imageUrl,
                                          ResultCallback<EmptyResult> onResult,
                                          ErrorCallback onError) {
  Run<EmptyResult>(
      [e = m_engine, imageUrl](const std::string& t) { return e->UpdateAvatarUrl(t, imageUrl); },
      std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::UpdatePlayerStatistics(const std::vector<StatisticUpdate>& statistics,
                                                 ResultCallback<EmptyResult> onResult,
                                                 ErrorCallback onError) {
  Run<EmptyResult>([e = m_engine, statistics](
                       const std::string& t) { return e->UpdatePlayerStatistics(t, statistics); },
                   std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::GetLeaderboard(const LeaderboardRequest& request,
                                         ResultCallback<LeaderboardResult> onResult,
                                         ErrorCallback onError) {
  Run<LeaderboardResult>(
      [e = m_engine, request](const std::string& t) { return e->GetLeaderboard(t, request); },
      std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::GetFriendLeaderboard(const LeaderboardRequest& request,
                                               ResultCallback<LeaderboardResult> onResult,
                                               ErrorCallback onError) {
  Run<LeaderboardResult>(
      [e = m_engine, request](const std::string& t) { return e->GetFriendLeaderboard(t, request); },
      std::move(onResult), std::move(onError));
}

void EmbeddedGameBackend::GetFriendsList(const FriendsListRequest& request,
                                         ResultCallback<FriendsListResult> onResult,
                                         ErrorCallback onError) {
  Run<FriendsListResult>(
      [e = m_engine, request](const std::string& t) { return e->GetFriendsList(t, request); },
      std::move(onResult), std::move(onError));
}

}  // namespace ringshot::services
