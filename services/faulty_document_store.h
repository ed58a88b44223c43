#pragma once
// A DocumentStore wrapper for tests: the next call (or the next few, in order) fails, hangs,
// is cancelled or answers late, so every failure path of the game can be driven without sleeping.
//
//   auto store = std::make_shared<FaultyDocumentStore>(embedded, queue);
//   store->FailNext("offline");
//   ... the game's next call faults with "offline" ...
//   store->WaitIdle();          // everything not held back has finished
//   store->Release();           // hung calls start, late answers arrive
#include <memory>
#include <string>

#include "engine/main_thread_queue.h"
#include "services/document_store.h"
#include "services/fault_plan.h"

namespace ringshot::services {

class FaultyDocumentStore : public DocumentStore {
 public:
  FaultyDocumentStore(std::shared_ptr<DocumentStore> inner, engine::MainThreadQueue& mainThread);

  void FailNext(std::string message = "injected failure") {
    m_plan.Plan(Fault::Fail, std::move(message));
  }
  void HangNext() { m_plan.Plan(Fault::Hang); }
  void CancelNext() { m_plan.Plan(Fault::Cancel); }
  void AnswerLateNext() { m_plan.Plan(Fault::Late); }
  std::size_t Release() { return m_plan.Release(); }
  std::size_t Held() const { return m_plan.Held(); }

  PendingResult<DocumentSnapshot> Read(const std::string& collection,
                                       const std::string& id) override;
  PendingResult<void> Write(const std::string& collection, const std::string& id,
                            const FieldMap& fields, WriteMode mode) override;
  PendingResult<void> Delete(const std::string& collection, const std::string& id) override;
  // Waits for every call that is not held back.
  void WaitIdle() override { m_inner->WaitIdle(); }

 private:
  template <class T, class Start>
  PendingResult<T> Intercept(Start start);

  std::shared_ptr<DocumentStore> m_inner;
  engine::MainThreadQueue& m_mainThread;
  FaultPlan m_plan;
};

}  // namespace ringshot::services
