#pragma once
// The answer of an asynchronous store call. It finishes exactly once: succeeded (with a value for
// reads), faulted (with an error text) or cancelled. Completed is true after any of the three.
//
// Two ways to continue:
//  - ContinueWith(fn): fn runs on the thread that finished the work (a store worker), or at once
//    on the caller's thread when the result has already finished. Keep such code to logging,
//    reading the snapshot and starting further requests.
//  - ContinueWithOnMainThread(fn): fn is posted to the main-thread queue and runs in a later frame.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/main_thread_queue.h"

namespace ringshot::services {

template <class T>
class PendingResult {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  using Continuation = std::function<void(const PendingResult<T>&)>;

  // A result that has not finished; the producer keeps a copy and finishes it later.
  // `mainThread` may be null for results nobody continues on the main thread.
  explicit PendingResult(engine::MainThreadQueue* mainThread) : m_state(std::make_shared<State>()) {
    m_state->mainThread = mainThread;
  }

  bool IsCompleted() const { return Status() != Phase::Running; }
  bool IsFaulted() const { return Status() == Phase::Faulted; }
  bool IsCancelled() const { return Status() == Phase::Cancelled; }
  bool IsSucceeded() const { return Status() == Phase::Succeeded; }

  // The error text of a faulted or cancelled result; empty otherwise.
  std::string Error() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->error;
  }

  // The value of a succeeded read; a default value in every other case.
  template <class U = T>
  requires(!std::is_void_v<U>) U Value()
  const {
    std::lock_guard lock(m_state->mutex);
    return m_state->value ? *m_state->value : U{};
  }

  void ContinueWith(Continuation fn) const {
    std::unique_lock lock(m_state->mutex);
    if (m_state->phase == Phase::Running) {
      m_state->continuations.push_back(std::move(fn));
      return;
    }
    lock.unlock();
    fn(*this);
  }

  void ContinueWithOnMainThread(Continuation fn) const {
    engine::MainThreadQueue* queue = m_state->mainThread;
    if (!queue) {
      ContinueWith(std::move(fn));
      return;
    }
    PendingResult self = *this;
    ContinueWith([queue, self, fn = std::move(fn)](const PendingResult&) mutable {
      queue->Post([self, fn = std::move(fn)] { fn(self); });
    });
  }

  // Producer side. Only the first finish counts; later ones return false.
  template <class U = T>
  requires(!std::is_void_v<U>) bool Succeed(U value) const {
    return Finish(Phase::Succeeded, {}, Stored(std::move(value)));
  }
  template <class U = T>
  requires(std::is_void_v<U>) bool Succeed() const {
    return Finish(Phase::Succeeded, {}, Stored{});
  }
  bool Fault(std::string error) const { return Finish(Phase::Faulted, std::move(error), {}); }
  bool Cancel(std::string reason = "the operation was cancelled") const {
    return Finish(Phase::Cancelled, std::move(reason), {});
  }

  engine::MainThreadQueue* MainThread() const { return m_state->mainThread; }

 private:
  enum class Phase { Running, Succeeded, Faulted, Cancelled };

  struct State {
    mutable std::mutex mutex;
    Phase phase = Phase::Running;
    std::string error;
    std::optional<Stored> value;
    std::vector<Continuation> continuations;
    engine::MainThreadQueue* mainThread = nullptr;
  };

  Phase Status() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->phase;
  }

  bool Finish(Phase phase, std::string error, std::optional<Stored> value) const {
    std::vector<Continuation> run;
    {
      std::lock_guard lock(m_state->mutex);
      if (m_state->phase != Phase::Running) return false;
      m_state->phase = phase;
      m_state->error = std::move(error);
      m_state->value = std::move(value);
      run.swap(m_state->continuations);
    }
    // Continuations run outside the lock so they may read this result or chain new work.
    for (auto& fn : run) fn(*this);
    return true;
  }

  std::shared_ptr<State> m_state;
};

}  // namespace ringshot::services
