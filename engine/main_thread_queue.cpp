/*
 * Producers append under a mutex; the runner swaps the whole list out and calls it afterwards.
 */
#include "engine/main_thread_queue.h"

namespace ringshot::engine {

void MainThreadQueue::Post(std::function<void()> fn) {
  std::lock_guard lock(m_mutex);
  m_items.push_back(std::move(fn));
}

std::size_t MainThreadQueue::RunPending() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(m_mutex);
    batch.swap(m_items);
  }
  // The lock is already released, so a task may call Post without deadlocking.
  for (auto& fn : batch) fn();
  return batch.size();
}

std::size_t MainThreadQueue::Pending() const {
  std::lock_guard lock(m_mutex);
  return m_items.size();
}

}  // namespace ringshot::engine
