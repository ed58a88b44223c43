/*
 * Carries each submitted call from the caller's thread to one worker, runs it against the shared
 * engine with this client's ticket, and posts the outcome to the main-thread queue. Statistic
 * updates leave the worker before they are answered and are tracked by a counter; the other calls
 * first wait for that counter to reach zero. The mutex guards the counter, the title id and the
 * ticket, and is released before a session is ended on a sign-in or log-out.
 */
#include "services/embedded_game_backend.h"

#include <utility>

namespace ringshot::services {

EmbeddedGameBackend::EmbeddedGameBackend(std::shared_ptr<BackendEngine> engine,
                                         engine::MainThreadQueue& mainThread)
    : m_engine(std::move(engine)), m_mainThread(mainThread) {}

EmbeddedGameBackend::~EmbeddedGameBackend() {
  // Update answers call back into this object, so they must all be in before the ticket is ended
  // and the members go.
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
  // The worker comes first: a queued update is counted only once its job runs, so checking the
  // counter earlier could miss it.
  m_worker.WaitIdle();
  WaitForUpdates();
}

void EmbeddedGameBackend::WaitForUpdates() {
  std::unique_lock lock(m_mutex);
  m_updatesAnswered.wait(lock, [&] { return m_updatesInFlight == 0; });
}

void EmbeddedGameBackend::Submit(AnyBackendCall call) {
  // Overload resolution sends statistic updates to the non-template Dispatch and the other
  // requests to the template.
  std::visit([this](auto& c) { Dispatch(std::move(c)); }, call);
}

template <class Request>
void EmbeddedGameBackend::Post(const BackendCall<Request>& call,
                               BackendOutcome<ResultOf<Request>> outcome) {
  m_mainThread.Post([call, outcome = std::move(outcome)] { call.Answer(outcome); });
}

template <class Request>
void EmbeddedGameBackend::Dispatch(BackendCall<Request> call) {
  if constexpr (requires { call.request.titleId; }) {
    std::lock_guard lock(m_mutex);
    // Filled in at submit time, so a later SetTitleId does not change calls already queued.
    if (call.request.titleId.empty()) call.request.titleId = m_titleId;
  }
  m_worker.Post(0, [this, call = std::move(call)] {
    // Blocking the worker here also holds back the calls queued behind this one, which keeps
    // answers in call order.
    WaitForUpdates();
    Post(call, Perform(call.request));
  });
}

void EmbeddedGameBackend::Dispatch(BackendCall<UpdateStatisticsRequest> call) {
  m_worker.Post(0, [this, call = std::move(call)] {
    {
      std::lock_guard lock(m_mutex);
      // Counted before the engine gets the update, because its answer may come before
      // SubmitPlayerStatistics returns.
      ++m_updatesInFlight;
    }
    // The ticket is read when the call runs, so a call made right after a sign-in uses it.
    m_engine->SubmitPlayerStatistics(Ticket(), call.request.statistics,
                                     [this, call](const BackendOutcome<EmptyResult>& stored) {
                                       // The answer is posted before the count drops, so a waiting
                                       // call cannot post its own answer ahead of it. With two
                                       // updates in flight the first answer leaves 1 and wakes
                                       // nobody; the second reaches 0 and notifies.
                                       Post(call, stored);
                                       std::lock_guard lock(m_mutex);
                                       if (--m_updatesInFlight == 0) m_updatesAnswered.notify_all();
                                     });
  });
}

// A failed sign-in returns early and leaves the present session in place. A successful one swaps
// in the new ticket first and then ends the session it replaced, if there was one.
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
    // Taking the ticket out under the lock means one session is ended once; a second log-out finds
    // it empty and gets NotAuthenticated.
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

// The operation's engine method (backend/operations.h), with this client's session: a sign-in's
// ticket is kept here, and the log-out ends the session this client holds.
template <class Request>
BackendOutcome<ResultOf<Request>> EmbeddedGameBackend::Perform(const Request& r) {
  using Op = OperationOf<Request>;
  // The branch is chosen at compile time from the request type, and the log-out must be tested
  // first because it has to clear the kept ticket as well as end the session.
  if constexpr (std::is_same_v<Request, EndSessionRequest>) {
    return EndOwnSession();
  } else if constexpr (Op::caller == ringshot::backend::Caller::Anonymous) {
    return Adopt(ringshot::backend::Perform<Op>(*m_engine, std::string(), r));
  } else {
    static_assert(Op::caller != ringshot::backend::Caller::Operator,
                  "the game makes no operator calls");
    return ringshot::backend::Perform<Op>(*m_engine, Ticket(), r);
  }
}

}  // namespace ringshot::services
