#pragma once
// The shared bookkeeping of the fault decorators: a queue of planned faults, each taken by the
// next call, and the calls held back by them until a test releases them.
//   Fail   - the call fails at once with the given message; the wrapped service is not called.
//   Hang   - the call is not started until Release().
//   Cancel - the call ends cancelled at once; the wrapped service is not called.
//   Late   - the call runs (its effect happens) but its answer is held until Release().
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ringshot::services {

enum class Fault { None, Fail, Hang, Cancel, Late };

struct PlannedFault {
  Fault kind = Fault::None;
  std::string message;
};

class FaultPlan {
 public:
  void Plan(Fault kind, std::string message = {});
  // The fault for the call being made now (Fault::None when nothing is planned).
  PlannedFault TakeNext();

  // A hung call: `start` runs at the next Release().
  void Hold(std::function<void()> start);

  // A late call: Expect() before starting it, Arrived() with its answer.
  class LateAnswer;
  std::shared_ptr<LateAnswer> Expect();
  void Arrived(const std::shared_ptr<LateAnswer>& late, std::function<void()> deliver);

  // Starts every hung call and delivers every held answer (answers still on their way are
  // delivered as soon as they arrive). Runs on the caller's thread; returns how many it freed.
  std::size_t Release();
  // Calls currently held back.
  std::size_t Held() const;

 private:
  mutable std::mutex m_mutex;
  std::deque<PlannedFault> m_planned;
  std::vector<std::function<void()>> m_hung;
  std::vector<std::shared_ptr<LateAnswer>> m_late;
};

class FaultPlan::LateAnswer {
  friend class FaultPlan;
  bool released = false;
  std::function<void()> deliver;
};

}  // namespace ringshot::services
