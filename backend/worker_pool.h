#pragma once
// A fixed set of worker threads for the embedded engines. Work is posted under a shard key: work
// with the same key runs in the order it was posted (so one document's or one client's calls
// never overtake each other) while different keys run in parallel.
//
// Waking a sleeping thread costs far more than a store call, and calls come in runs, so a worker
// that runs out of work keeps looking for more for a few tens of microseconds before it sleeps;
// work posted meanwhile is picked up without a wake-up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ringshot::services {

class WorkerPool {
 public:
  static constexpr std::chrono::microseconds kDefaultSpin{50};

  explicit WorkerPool(std::size_t threads, std::chrono::microseconds spin = kDefaultSpin);
  // Finishes the work already posted, then joins the threads.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::size_t shardKey, std::function<void()> fn);

  // Blocks until every posted task has returned. For tests and orderly shutdown only; the game
  // itself never waits.
  void WaitIdle();
  std::size_t InFlight() const;
  std::size_t Size() const { return m_workers.size(); }

 private:
  struct Worker {
    std::deque<std::function<void()>> queue;  // guarded by m_mutex
    std::atomic<std::size_t> queued{0};       // queue.size(), for looking without the lock
    bool sleeping = false;                    // guarded by m_mutex
    std::condition_variable wake;
    std::thread thread;
  };

  void Run(Worker& worker);
  // Looks for work (or the stop) without the lock until `m_spin` has passed; true if some came.
  bool SpinForWork(const Worker& worker) const;

  std::chrono::microseconds m_spin;
  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  std::vector<std::unique_ptr<Worker>> m_workers;
  std::size_t m_inFlight = 0;
  bool m_stopping = false;  // guarded by m_mutex
  std::atomic<bool> m_stoppingFlag{false};
};

}  // namespace ringshot::services
