#pragma once
// A fixed set of worker threads for the embedded engines. Work is posted under a shard key: work
// with the same key runs in the order it was posted (so one document's or one client's calls
// never overtake each other) while different keys run in parallel.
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
  explicit WorkerPool(std::size_t threads);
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
    std::deque<std::function<void()>> queue;
    std::condition_variable wake;
    std::thread thread;
  };

  void Run(Worker& worker);

  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  std::vector<std::unique_ptr<Worker>> m_workers;
  std::size_t m_inFlight = 0;
  bool m_stopping = false;
};

}  // namespace ringshot::services
