/*
 * Puts one decision point, Intercept, in front of the three document calls. Each passes it a
 * function that starts the wrapped call, and the next planned fault decides whether that function
 * runs now, at Release or not at all. Under a fault the caller gets a separate outer result, and
 * Forward later copies the real ending onto it when the call was hung or late.
 */
#include "services/faulty_document_store.h"

namespace ringshot::services {
namespace {
// Copies how `from` finished onto `to`.
template <class T>
void Forward(const PendingResult<T>& from, const PendingResult<T>& to) {
  if (from.IsCancelled()) {
    to.Cancel(from.Error());
  } else if (from.IsFaulted()) {
    to.Fault(from.Error());
  } else if constexpr (std::is_void_v<T>) {
    to.Succeed();
  } else {
    to.Succeed(from.Value());
  }
}
}  // namespace

FaultyDocumentStore::FaultyDocumentStore(std::shared_ptr<DocumentStore> inner,
                                         engine::MainThreadQueue& mainThread)
    : m_inner(std::move(inner)), m_mainThread(mainThread) {}

template <class T, class Start>
PendingResult<T> FaultyDocumentStore::Intercept(Start start) {
  auto fault = m_plan.TakeNext();
  // With no fault the wrapped store's own result goes back unchanged.
  if (fault.kind == Fault::None) return start();

  PendingResult<T> outer(&m_mainThread);
  switch (fault.kind) {
    case Fault::Fail:
      // An empty message falls back to the default text, so FailNext("") still faults with
      // "injected failure".
      outer.Fault(fault.message.empty() ? "injected failure" : fault.message);
      break;
    case Fault::Cancel: outer.Cancel(); break;
    case Fault::Hang:
      // The outer result stays pending until Release runs this on its own thread and the wrapped
      // call then finishes.
      m_plan.Hold(
          [start, outer] { start().ContinueWith([outer](const auto& r) { Forward(r, outer); }); });
      break;
    case Fault::Late: {
      // Registered before the start, because the answer may arrive at once on another thread, and
      // a Release in between must still find the record.
      auto late = m_plan.Expect();
      start().ContinueWith([this, late, outer](const PendingResult<T>& r) {
        m_plan.Arrived(late, [r, outer] { Forward(r, outer); });
      });
      break;
    }
    case Fault::None: break;
  }
  return outer;
}

PendingResult<DocumentSnapshot> FaultyDocumentStore::Read(const std::string& collection,
                                                          const std::string& id) {
  // The function owns the wrapped store and copies of the arguments, as a hung call may start long
  // after the caller's references are gone.
  return Intercept<DocumentSnapshot>(
      [inner = m_inner, collection, id] { return inner->Read(collection, id); });
}

PendingResult<void> FaultyDocumentStore::Write(const std::string& collection, const std::string& id,
                                               const FieldMap& fields, WriteMode mode) {
  return Intercept<void>([inner = m_inner, collection, id, fields, mode] {
    return inner->Write(collection, id, fields, mode);
  });
}

PendingResult<void> FaultyDocumentStore::Delete(const std::string& collection,
                                                const std::string& id) {
  return Intercept<void>(
      [inner = m_inner, collection, id] { return inner->Delete(collection, id); });
}

}  // namespace ringshot::services
