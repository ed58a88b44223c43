#pragma once
// Work posted from any thread, run on the main thread at a fixed step of the frame.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace ringshot::engine {

class MainThreadQueue {
 public:
  void Post(std::function<void()> fn);
  // Runs everything posted before the call; work posted while running waits for the next call.
  std::size_t RunPending();
  std::size_t Pending() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::function<void()>> m_items;
};

}  // namespace ringshot::engine
