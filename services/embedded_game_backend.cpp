#include "services/embedded_game_backend.h"

#include <utility>

namespace ringshot::services {

EmbeddedGameBackend::EmbeddedGameBackend(std::shared_ptr<BackendEngine> engine,
                                         engine::MainThreadQueue& mainThread)
    : m_engine(std::move(engine)), m_mainThread(mainThread) {}

EmbeddedGameBackend::~EmbeddedGameBackend() {
  WaitIdle();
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

void EmbeddedGameBackend::WaitIdle() {
  m_worker.WaitIdle();
  WaitForUpdates();
}

void EmbeddedGameBackend::WaitForUpdates() {
  std::unique_lock lock(m_mutex);
  m_updatesAnswered.wait(lock, [&] { return m_updatesInFlight == 0; });
}

void EmbeddedGameBackend::Submit(AnyBackendCall call) {
  std::visit([this](auto& c) { Dispatch(std::move(c)); }, call);
}

template <class Request>
void EmbeddedGameBackend::Post(const BackendCall<Request>& call,
                               BackendOutcome<typename Request::Result> outcome) {
  m_mainThread.Post([call, outcome = std::move(outcome)] { call.Answer(outcome); });
}

template <class Request>
void EmbeddedGameBackend::Dispatch(BackendCall<Request> call) {
  if constexpr (std::is_same_v<Request, DeviceLoginRequest> ||
                std::is_same_v<Request, FacebookLoginRequest>) {
    std::lock_guard lock(m_mutex);
    if (call.request.titleId.empty()) call.request.titleId = m_titleId;
  }
  m_worker.Post(0, [this, call = std::move(call)] {
    WaitForUpdates();
    Post(call, Perform(call.request));
  });
}

void EmbeddedGameBackend::Dispatch(BackendCall<UpdateStatisticsRequest> call) {
  m_worker.Post(0, [this, call = std::move(call)] {
    {
      std::lock_guard lock(m_mutex);
      ++m_updatesInFlight;
    }
    // The ticket is read when the call runs, so a call made right after a sign-in uses it.
    m_engine->SubmitPlayerStatistics(
        Ticket(), call.request.statistics, [this, call](const BackendOutcome<EmptyResult>& stored) {
          Post(call, stored);
          std::lock_guard lock(m_mutex);
          if (--m_updatesInFlight == 0) m_updatesAnswered.notify_all();
        });
  });
}

BackendOutcome<LoginResult> EmbeddedGameBackend::Adopt(BackendOutcome<SignIn> signIn) {
  BackendOutcome<LoginResult> out;
  out.error = signIn.error;
  if (!signIn.Ok()) return out;
  std::string previous;
  {
    std::lock_guard lock(m_mutex);
    previous = std::exchange(m_ticket, signIn.result->sessionTicket);
  }
  if (!previous.empty()) m_engine->EndSession(previous);
  out.result = std::move(signIn.result->result);
  return out;
}

BackendOutcome<EmptyResult> EmbeddedGameBackend::EndOwnSession() {
  std::string ticket;
  {
    std::lock_guard lock(m_mutex);
    ticket = std::exchange(m_ticket, std::string());
  }
  BackendOutcome<EmptyResult> out;
  if (ticket.empty()) {
    out.error = {BackendErrorCode::NotAuthenticated, "There is no session to end.", {}};
    return out;
  }
  m_engine->EndSession(ticket);
  out.result = EmptyResult{};
  return out;
}

// One line per operation: which engine call it is.
template <class Request>
BackendOutcome<typename Request::Result> EmbeddedGameBackend::Perform(const Request& r) {
  BackendEngine& e = *m_engine;
  const std::string t = Ticket();
  if constexpr (std::is_same_v<Request, DeviceLoginRequest>) return Adopt(e.LoginWithDevice(r));
  else if constexpr (std::is_same_v<Request, FacebookLoginRequest>) return Adopt(e.LoginWithFacebook(r));
  else if constexpr (std::is_same_v<Request, LinkDeviceRequest>) return e.LinkDevice(t, r);
  else if constexpr (std::is_same_v<Request, UnlinkDeviceRequest>) return e.UnlinkDevice(t, r);
  else if constexpr (std::is_same_v<Request, LinkFacebookRequest>) return e.LinkFacebook(t, r);
  else if constexpr (std::is_same_v<Request, AccountInfoRequest>) return e.GetAccountInfo(t);
  else if constexpr (std::is_same_v<Request, PlayerProfileRequest>) return e.GetPlayerProfile(t);
  else if constexpr (std::is_same_v<Request, UpdateDisplayNameRequest>) return e.UpdateDisplayName(t, r.displayName);
  else if constexpr (std::is_same_v<Request, UpdateAvatarUrlRequest>) return e.UpdateAvatarUrl(t, r.imageUrl);
  else if constexpr (std::is_same_v<Request, LeaderboardRequest>) return e.GetLeaderboard(t, r);
  else if constexpr (std::is_same_v<Request, FriendLeaderboardRequest>) return e.GetFriendLeaderboard(t, r.board);
  else if constexpr (std::is_same_v<Request, FriendsListRequest>) return e.GetFriendsList(t, r);
  else if constexpr (std::is_same_v<Request, PlayerRankRequest>) return e.GetPlayerRank(t, r);
  else if constexpr (std::is_same_v<Request, EndSessionRequest>) return EndOwnSession();
  else static_assert(sizeof(Request) == 0, "an operation with no engine call");
}

}  // namespace ringshot::services
