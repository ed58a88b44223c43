/*
 * Runs posted tasks on a fixed set of threads, each with its own queue. Post picks the queue from
 * the shard key, and Run takes tasks from its front one at a time. One mutex guards the queues,
 * the stop flag and the count of unfinished tasks.
 */
#include "services/worker_pool.h"

#include <memory>

namespace ringshot::services {

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  for (std::size_t i = 0; i < threads; ++i) m_workers.push_back(std::make_unique<Worker>());
  for (auto& w : m_workers) {
    Worker* worker = w.get();
    worker->thread = std::thread([this, worker] { Run(*worker); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  for (auto& w : m_workers) w->wake.notify_all();
  for (auto& w : m_workers) w->thread.join();
}

void WorkerPool::Post(std::size_t shardKey, std::function<void()> fn) {
  // With 4 workers, keys 1 and 5 both land on worker 1 and so also wait for each other.
  Worker& worker = *m_workers[shardKey % m_workers.size()];
  {
    std::lock_guard lock(m_mutex);
    worker.queue.push_back(std::move(fn));
    ++m_inFlight;
  }
  worker.wake.notify_one();
}

void WorkerPool::WaitIdle() {
  std::unique_lock lock(m_mutex);
  // Calling this from a task would block forever, since that task is itself still counted.
  m_idle.wait(lock, [this] { return m_inFlight == 0; });
}

std::size_t WorkerPool::InFlight() const {
  std::lock_guard lock(m_mutex);
  return m_inFlight;
}

void WorkerPool::Run(Worker& worker) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    worker.wake.wait(lock, [&] { return m_stopping || !worker.queue.empty(); });
    if (worker.queue.empty()) return;  // stopping, and nothing left to do
    auto fn = std::move(worker.queue.front());
    worker.queue.pop_front();
    lock.unlock();
    // Run without the lock, so a task may call Post. It must not throw, as an exception leaving
    // the thread ends the process.
    fn();
    fn = nullptr;  // release captures before the task counts as done
    lock.lock();
    if (--m_inFlight == 0) m_idle.notify_all();
  }
}

}  // namespace ringshot::services
