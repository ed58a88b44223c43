#pragma once
// A GameBackend wrapper for tests: the next call (or the next few, in order) fails, hangs, is
// cancelled or answers late. A failed call answers with ServiceUnavailable and the given message,
// a cancelled one with RequestCancelled; either way exactly one callback runs, on the main thread.
#include <memory>
#include <string>

#include "engine/main_thread_queue.h"
#include "services/fault_plan.h"
#include "services/game_backend.h"

namespace ringshot::services {

class FaultyGameBackend : public GameBackend {
 public:
  FaultyGameBackend(std::shared_ptr<GameBackend> inner, engine::MainThreadQueue& mainThread);

  void FailNext(std::string message = "injected failure") {
    m_plan.Plan(Fault::Fail, std::move(message));
  }
  void HangNext() { m_plan.Plan(Fault::Hang); }
  void CancelNext() { m_plan.Plan(Fault::Cancel); }
  void AnswerLateNext() { m_plan.Plan(Fault::Late); }
  std::size_t Release() { return m_plan.Release(); }
  std::size_t Held() const { return m_plan.Held(); }

  void SetTitleId(const std::string& titleId) override { m_inner->SetTitleId(titleId); }
  void Submit(AnyBackendCall call) override;
  // Waits for every call that is not held back.
  void WaitIdle() override { m_inner->WaitIdle(); }

 private:
  template <class Request>
  void Intercept(BackendCall<Request> call);

  std::shared_ptr<GameBackend> m_inner;
  engine::MainThreadQueue& m_mainThread;
  FaultPlan m_plan;
};

}  // namespace ringshot::services
