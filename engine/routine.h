#pragma once
// Routines: C++20 coroutines resumed by the frame loop after a wait.
#include <cstdint>
#include <functional>
#include <utility>
#include "engine/compat/coroutine.h"

namespace ringshot::engine {

struct RoutineWait {
  enum class Kind { None, GameTime, RealTime, Until, NextFrame };
  Kind kind = Kind::None;
  double seconds = 0;       // requested length, before it is resolved to a deadline
  double deadline = 0;      // absolute clock value once resolved
  std::uint64_t frame = 0;  // frame the wait was requested in (NextFrame)
  bool resolved = false;
  std::function<bool()> predicate;
};

class Routine {
 public:
  struct promise_type {
    RoutineWait wait;
    bool failed = false;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    // Suspended until StartRoutine runs it to its first co_await.
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : m_handle(h) {}
  Routine(Routine&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      m_handle = std::exchange(o.m_handle, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  // Hands the coroutine over to the scheduler.
  Handle Release() { return std::exchange(m_handle, {}); }
  explicit operator bool() const { return static_cast<bool>(m_handle); }

 private:
  void Reset() {
    if (m_handle) m_handle.destroy();
    m_handle = {};
  }
  Handle m_handle;
};

namespace detail {
struct WaitAwaitable {
  RoutineWait wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) noexcept { h.promise().wait = std::move(wait); }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Seconds of game time; held while the time scale is 0.
inline detail::WaitAwaitable WaitForSeconds(double seconds) {
  RoutineWait w;
  w.kind = RoutineWait::Kind::GameTime;
  w.seconds = seconds;
  return {std::move(w)};
}

inline detail::WaitAwaitable WaitForSecondsRealtime(double seconds) {
  RoutineWait w;
  w.kind = RoutineWait::Kind::RealTime;
  w.seconds = seconds;
  return {std::move(w)};
}

inline detail::WaitAwaitable WaitUntil(std::function<bool()> predicate) {
  RoutineWait w;
  w.kind = RoutineWait::Kind::Until;
  w.predicate = std::move(predicate);
  return {std::move(w)};
}

// Resumes in the next frame, after Update and before LateUpdate.
inline detail::WaitAwaitable NextFrame() {
  RoutineWait w;
  w.kind = RoutineWait::Kind::NextFrame;
  return {std::move(w)};
}

struct RoutineHandle {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

}  // namespace ringshot::engine
