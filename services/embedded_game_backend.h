#pragma once
// One game client of the embedded backend: it runs its calls on its own worker (in order),
// keeps the session ticket of its last sign-in to itself, and posts every answer to the
// main-thread queue. Many clients may share one BackendEngine.
//
// Statistic updates do not hold the worker while they are stored: they go to the engine's group
// commit and are answered when stored, so a run of them shares commits. Any other call waits
// until this client's updates are answered, so answers keep the order of the calls and a read
// sees the client's own updates.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "backend/backend_engine.h"
#include "backend/sqlite/sqlite_backend_engine.h"  // the default engine, for callers that make one
#include "backend/worker_pool.h"
#include "engine/main_thread_queue.h"
#include "services/game_backend.h"

namespace ringshot::services {

class EmbeddedGameBackend : public GameBackend {
 public:
  EmbeddedGameBackend(std::shared_ptr<BackendEngine> engine, engine::MainThreadQueue& mainThread);
  ~EmbeddedGameBackend() override;

  void SetTitleId(const std::string& titleId) override;
  void Submit(AnyBackendCall call) override;
  void WaitIdle() override;

 private:
  template <class Request>
  void Dispatch(BackendCall<Request> call);
  void Dispatch(BackendCall<UpdateStatisticsRequest> call);
  template <class Request>
  void Post(const BackendCall<Request>& call, BackendOutcome<ResultOf<Request>> outcome);
  // Runs on the worker: the call against the engine with this client's session.
  template <class Request>
  BackendOutcome<ResultOf<Request>> Perform(const Request& request);
  BackendOutcome<LoginResult> Adopt(BackendOutcome<SignIn> signIn);
  BackendOutcome<EmptyResult> EndOwnSession();
  void WaitForUpdates();
  std::string Ticket() const;

  std::shared_ptr<BackendEngine> m_engine;
  engine::MainThreadQueue& m_mainThread;
  mutable std::mutex m_mutex;
  std::condition_variable m_updatesAnswered;
  std::size_t m_updatesInFlight = 0;
  std::string m_titleId;
  std::string m_ticket;
  WorkerPool m_worker{1};  // last: joined first
};

}  // namespace ringshot::services
