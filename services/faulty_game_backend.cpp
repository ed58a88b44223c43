/*
 * Takes the next planned fault for each submitted call and passes the call on, parks it, answers
 * it with an error, or wraps its callbacks so that the answer is held. The visitor in Submit
 * recovers the request type, so one template covers the whole list of operations. The fault is
 * taken at submit time, so faults match calls in the order they were made.
 */
#include "services/faulty_game_backend.h"

namespace ringshot::services {

FaultyGameBackend::FaultyGameBackend(std::shared_ptr<GameBackend> inner,
                                     engine::MainThreadQueue& mainThread)
    : m_inner(std::move(inner)), m_mainThread(mainThread) {}

void FaultyGameBackend::Submit(AnyBackendCall call) {
  std::visit([this](auto& c) { Intercept(std::move(c)); }, call);
}

template <class Request>
void FaultyGameBackend::Intercept(BackendCall<Request> call) {
  using R = ResultOf<Request>;
  auto fault = m_plan.TakeNext();
  switch (fault.kind) {
    case Fault::None: m_inner->Submit(std::move(call)); return;
    case Fault::Fail:
    case Fault::Cancel: {
      BackendError error;
      if (fault.kind == Fault::Fail) {
        error = {BackendErrorCode::ServiceUnavailable,
                 fault.message.empty() ? "injected failure" : fault.message,
                 {}};
      } else {
        error = {BackendErrorCode::RequestCancelled, "The request was cancelled.", {}};
      }
      // Posted, not called here, so the caller sees the error through the queue as it would a real
      // answer. The result callback is dropped, which leaves just one that can run.
      m_mainThread.Post([onError = std::move(call.onError), error] {
        if (onError) onError(error);
      });
      return;
    }
    case Fault::Hang:
      // The call is moved out when this runs, hence mutable, so it can run only once; Release
      // takes it off the list before running it.
      m_plan.Hold(
          [inner = m_inner, call = std::move(call)]() mutable { inner->Submit(std::move(call)); });
      return;
    case Fault::Late: {
      // Both wrapped callbacks share this one record, which is enough because a call ends in only
      // one of them.
      auto late = m_plan.Expect();
      // The wrapped backend answers on the main thread; the answer waits there until released.
      BackendCall<Request> held{std::move(call.request),
                                [this, late, onResult = call.onResult](const R& result) {
                                  // The result is copied into the parked function, since the
                                  // reference is good only during this callback.
                                  m_plan.Arrived(late, [onResult, result] {
                                    if (onResult) onResult(result);
                                  });
                                },
                                [this, late, onError = call.onError](const BackendError& error) {
                                  m_plan.Arrived(late, [onError, error] {
                                    if (onError) onError(error);
                                  });
                                }};
      m_inner->Submit(std::move(held));
      return;
    }
  }
}

}  // namespace ringshot::services
