/*
 * Opens the game store, publishes it for the calls that follow, and carries sessions and statistic
 * updates to it. Open() has TryOpen build a Parts (store, catalog, writer) and publishes it in the
 * atomic m_parts; from then on callers get that pointer without a lock. m_openMutex covers the
 * attempts, m_owned and m_openError. Statistic updates pass the session and name checks here
 * before the group commit writer gets them.
 */
#include "backend/core_backend_engine.h"

#include <chrono>
#include <future>
#include <thread>

#include "backend/core_parts.h"

namespace ringshot::backend {
using namespace services;

CoreBackendEngine::CoreBackendEngine(Setup setup)
    : m_opener(std::move(setup.opener)),
      m_config(std::move(setup.config)),
      m_verifier(std::move(setup.verifier)),
      m_graph(std::move(setup.graph)),
      m_random(std::move(setup.random)),
      m_sessions(std::move(setup.sessions)) {
  // The result is ignored: a failed open leaves its reason in m_openError, and a later call tries
  // again if the opener says the error may pass.
  Open();
}

// Defined here because the header only declares Parts, and destroying m_owned needs the complete
// type.
CoreBackendEngine::~CoreBackendEngine() = default;

bool CoreBackendEngine::Ok() { return Open() != nullptr; }

// May itself retry the open and wait. The lock is taken after Open() returns, since Open() locks
// the same non-recursive mutex.
std::string CoreBackendEngine::OpenError() {
  if (Open()) return {};
  std::lock_guard lock(m_openMutex);
  return m_openError;
}

// Checks m_parts once without the lock and again under it, so callers that waited while another
// thread opened the store use its result instead of opening a second one. The lock is held through
// the pauses too, so those callers wait as long as the attempt lasts.
CoreBackendEngine::Parts* CoreBackendEngine::Open() {
  if (Parts* parts = m_parts.load(std::memory_order_acquire)) return parts;
  std::lock_guard lock(m_openMutex);
  if (Parts* parts = m_parts.load(std::memory_order_acquire)) return parts;
  if (!m_openError.empty() && !m_opener->MayPass(m_openError))
    return nullptr;  // it will not get better
  const auto deadline = std::chrono::steady_clock::now() + m_opener->Patience();
  // The pauses double up to a cap: 2, 4, 8, 16, 32, then 50 ms.
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    std::string error;
    if (auto parts = TryOpen(error)) {
      m_owned = std::move(parts);
      m_openError.clear();
      // Stored last, with release order, so a thread that loads the pointer with acquire sees the
      // finished Parts behind it.
      m_parts.store(m_owned.get(), std::memory_order_release);
      return m_owned.get();
    }
    m_openError = error;
    // The deadline is tested after an attempt, so even a patience of zero gives the store one try.
    if (!m_opener->MayPass(error) || std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Makes one attempt with a new Parts. A step that fails returns null and drops that Parts with its
// store, so a retry starts from nothing.
std::unique_ptr<CoreBackendEngine::Parts> CoreBackendEngine::TryOpen(std::string& error) {
  auto parts = std::make_unique<Parts>(m_config);
  parts->store = m_opener->Connect(&error);
  if (!parts->store) return nullptr;
  // A reader knows the statistics the store's writer kept, with the orders it kept them in.
  std::vector<StatisticConfig> recorded;
  if (!parts->store->RecordedOrders(recorded, &error)) return nullptr;
  if (m_config.readOnly) {
    for (const auto& s : recorded) parts->catalog.Add(s.name, s.order);
  } else {
    // Name and order must both match a recorded entry. With A and B configured and just A
    // recorded, B sets `changed`; a recorded statistic that is no longer configured does not.
    bool changed = false;
    for (const auto& s : m_config.statistics) {
      bool same = false;
      for (const auto& r : recorded) same = same || (r.name == s.name && r.order == s.order);
      changed = changed || !same;
    }
    // A statistic whose configured order changed since the store was written gets its rank keys
    // rebuilt once; otherwise nothing is written at open.
    if (changed && !parts->store->Reorder(m_config.statistics, &error)) return nullptr;
  }
  if (!parts->store->Start(parts->catalog, &error)) return nullptr;
  // Made after Start has succeeded, so no update can be submitted to a store that has not started.
  parts->writer = std::make_unique<GroupCommit>(*parts->store, parts->catalog);
  return parts;
}

// Null when the store keeps the sessions and has not opened, so callers that may come before the
// open test the result.
SessionStore* CoreBackendEngine::Sessions(Parts* parts) const {
  if (m_sessions) return m_sessions.get();
  return parts ? parts->store->Sessions() : nullptr;
}

std::optional<BackendError> CoreBackendEngine::CheckTitle(const std::string& titleId) const {
  if (titleId.empty()) {
    return BackendError{BackendErrorCode::InvalidTitleId, "A title id is required.", {}};
  }
  // An empty configured title id turns the comparison off: any non-empty id passes.
  if (!m_config.titleId.empty() && titleId != m_config.titleId) {
    return BackendError{BackendErrorCode::InvalidTitleId,
                        "The title id is not known here.",
                        {{"titleId", {"unknown title"}}}};
  }
  return std::nullopt;
}

BackendOutcome<SignIn> CoreBackendEngine::WithSession(Parts& parts,
                                                      BackendOutcome<LoginResult> login) {
  if (!login.Ok()) return Fail<SignIn>(login.error);
  SignIn signIn{std::move(*login.result), {}};
  std::string error;
  auto ticket = Sessions(&parts)->OpenSession(signIn.result.playerId, &error);
  if (!ticket) return Fail<SignIn>(BackendErrorCode::ServiceUnavailable, error);
  signIn.sessionTicket = std::move(*ticket);
  return Succeed(std::move(signIn));
}

// A StoreFailure already carries the text to show; other exceptions are put into words by the
// store first.
BackendError CoreBackendEngine::Failure(Parts& parts, const std::exception& error) const {
  if (dynamic_cast<const StoreFailure*>(&error)) {
    return BackendError{BackendErrorCode::ServiceUnavailable, error.what(), {}};
  }
  return StorageError(parts.store->Explain(error));
}

// ---- statistics

void CoreBackendEngine::SubmitPlayerStatistics(const std::string& ticket,
                                               std::vector<StatisticUpdate> updates,
                                               StatisticsDone done) {
  auto refuse = [&](BackendOutcome<EmptyResult> why) {
    // Refusals are reported on the calling thread, before SubmitPlayerStatistics returns.
    if (done) done(why);
  };
  Parts* p;
  std::string me;
  if (auto no = Session<EmptyResult>(ticket, p, true, me)) return refuse(*no);
  if (updates.empty()) {
    return refuse(Fail<EmptyResult>(BackendErrorCode::InvalidParams, "No statistic to update."));
  }
  // The whole batch is checked before it is submitted: one bad name refuses all of its updates.
  for (const auto& u : updates) {
    if (auto bad = p->catalog.Check(u.statisticName)) return refuse(Fail<EmptyResult>(*bad));
  }
  p->writer->Submit(std::move(me), std::move(updates), std::move(done));
}

BackendOutcome<EmptyResult> CoreBackendEngine::UpdatePlayerStatistics(
    const std::string& ticket, const std::vector<StatisticUpdate>& updates) {
  // The callback holds a reference to this local promise. That works because get() blocks until
  // the callback has run; refusals call it too, so they also end the wait.
  std::promise<BackendOutcome<EmptyResult>> stored;
  auto answer = stored.get_future();
  SubmitPlayerStatistics(ticket, updates,
                         [&stored](const BackendOutcome<EmptyResult>& o) { stored.set_value(o); });
  return answer.get();
}

// ---- sessions

std::optional<std::string> CoreBackendEngine::SessionPlayer(const std::string& ticket) {
  // Sessions kept in this process need no store, so the lookup does not open one or wait for it.
  Parts* p = m_sessions ? nullptr : Open();
  SessionStore* sessions = Sessions(p);
  if (!sessions) return std::nullopt;
  return sessions->LookUp(ticket).playerId;
}

void CoreBackendEngine::EndSession(const std::string& ticket) {
  Parts* p = m_sessions ? nullptr : Open();
  if (SessionStore* sessions = Sessions(p)) sessions->EndSession(ticket);
}

// Reads m_parts without opening: 0 when the store keeps the sessions and is not open yet.
std::size_t CoreBackendEngine::LiveSessions() const {
  SessionStore* sessions = Sessions(m_parts.load(std::memory_order_acquire));
  return sessions ? sessions->LiveSessions() : 0;
}

// Does not open the store either; -1 means it is not open.
std::int64_t CoreBackendEngine::BoardsVersion() {
  Parts* p = m_parts.load(std::memory_order_acquire);
  return p ? p->store->KnownBoardsVersion() : -1;
}

}  // namespace ringshot::backend
