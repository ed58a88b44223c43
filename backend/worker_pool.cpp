/*
 * Runs posted functions on a fixed set of threads, each with its own queue, so tasks that share a
 * worker run in posting order. One mutex guards the queues, the sleep flags and the in-flight
 * count, and is released while a task runs. An idle worker first spins on an atomic copy of its
 * queue length and then sleeps; a poster notifies it only if it is asleep. On shutdown the workers
 * drain their queues before they are joined.
 */
#include "backend/worker_pool.h"

#include <memory>

namespace ringshot::services {
namespace {
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
}  // namespace

WorkerPool::WorkerPool(std::size_t threads, std::chrono::microseconds spin) : m_spin(spin) {
  if (threads == 0) threads = 1;
  for (std::size_t i = 0; i < threads; ++i) m_workers.push_back(std::make_unique<Worker>());
  // Threads start only once m_workers is complete, because Post reads the vector's size and Run
  // must not race with its growth.
  for (auto& w : m_workers) {
    Worker* worker = w.get();
    worker->thread = std::thread([this, worker] { Run(*worker); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_stoppingFlag.store(true, std::memory_order_relaxed);
  }
  for (auto& w : m_workers) w->wake.notify_all();
  for (auto& w : m_workers) w->thread.join();
}

void WorkerPool::Post(std::size_t shardKey, std::function<void()> fn) {
  // With 4 workers, keys 2 and 6 both land on worker 2 and share its order.
  Worker& worker = *m_workers[shardKey % m_workers.size()];
  bool wake;
  {
    std::lock_guard lock(m_mutex);
    worker.queue.push_back(std::move(fn));
    worker.queued.store(worker.queue.size(), std::memory_order_release);
    ++m_inFlight;
    wake = worker.sleeping;
  }
  // A worker that is still looking for work sees it without a wake-up.
  if (wake) worker.wake.notify_one();
}

void WorkerPool::WaitIdle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_inFlight == 0; });
}

std::size_t WorkerPool::InFlight() const {
  std::lock_guard lock(m_mutex);
  return m_inFlight;
}

bool WorkerPool::SpinForWork(const Worker& worker) const {
  if (m_spin.count() <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + m_spin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (worker.queued.load(std::memory_order_acquire) != 0 ||
          m_stoppingFlag.load(std::memory_order_relaxed)) {
        return true;
      }
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

void WorkerPool::Run(Worker& worker) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (worker.queue.empty() && !m_stopping) {
      lock.unlock();
      SpinForWork(worker);
      lock.lock();
      worker.sleeping = true;
      // The predicate is checked under the lock, so work posted between the spin and this wait is
      // not missed.
      worker.wake.wait(lock, [&] { return m_stopping || !worker.queue.empty(); });
      worker.sleeping = false;
    }
    if (worker.queue.empty()) return;  // stopping, and nothing left to do
    auto fn = std::move(worker.queue.front());
    worker.queue.pop_front();
    worker.queued.store(worker.queue.size(), std::memory_order_relaxed);
    lock.unlock();
    fn();
    fn = nullptr;  // release captures before the task counts as done
    lock.lock();
    // Counted down after the task returns, so WaitIdle also covers work that a task posts itself.
    if (--m_inFlight == 0) m_idle.notify_all();
  }
}

}  // namespace ringshot::services
