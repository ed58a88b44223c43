/*
 * Keeps planned faults in a first-in, first-out queue and parks work until Release. Hung calls are
 * stored as functions to start, while a late call has a shared record that Arrived and Release
 * both use, whichever comes first. Parked functions run outside the lock, since they may call back
 * into the plan and the mutex is not recursive.
 */
#include "services/fault_plan.h"

#include <algorithm>

namespace ringshot::services {

void FaultPlan::Plan(Fault kind, std::string message) {
  std::lock_guard lock(m_mutex);
  m_planned.push_back({kind, std::move(message)});
}

PlannedFault FaultPlan::TakeNext() {
  std::lock_guard lock(m_mutex);
  if (m_planned.empty()) return {};
  auto next = std::move(m_planned.front());
  m_planned.pop_front();
  return next;
}

void FaultPlan::Hold(std::function<void()> start) {
  std::lock_guard lock(m_mutex);
  m_hung.push_back(std::move(start));
}

std::shared_ptr<FaultPlan::LateAnswer> FaultPlan::Expect() {
  auto late = std::make_shared<LateAnswer>();
  std::lock_guard lock(m_mutex);
  m_late.push_back(late);
  return late;
}

void FaultPlan::Arrived(const std::shared_ptr<LateAnswer>& late, std::function<void()> deliver) {
  {
    std::lock_guard lock(m_mutex);
    // Before the release the answer is parked in the record; after it, the arriving thread
    // delivers it directly.
    if (!late->released) {
      late->deliver = std::move(deliver);
      return;
    }
  }
  deliver();
}

std::size_t FaultPlan::Release() {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(m_mutex);
    run.swap(m_hung);
    for (auto& late : m_late) {
      late->released = true;
      if (late->deliver) run.push_back(std::move(late->deliver));
    }
    m_late.clear();
  }
  for (auto& fn : run) fn();
  // Late calls still without an answer are marked released but not counted: two hung calls, one
  // parked answer and one still on its way return 3, though Held() gave 4 before.
  return run.size();
}

std::size_t FaultPlan::Held() const {
  std::lock_guard lock(m_mutex);
  return m_hung.size() + m_late.size();
}

}  // namespace ringshot::services
