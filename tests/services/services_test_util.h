#pragma once
// Small helpers for the services tests: a temporary directory, and driving the main-thread queue
// until a condition holds (waiting on the workers in between, never sleeping).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "engine/main_thread_queue.h"

namespace ringshot::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             ("ringshot-services-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Waits for the service's workers, runs the main-thread queue, and repeats until `done` holds
// (a bounded number of turns, so a missing answer fails the test instead of hanging it).
template <class Service>
bool PumpUntil(Service& service, engine::MainThreadQueue& queue, const std::function<bool()>& done) {
  for (int turn = 0; turn < 1000; ++turn) {
    if (done()) return true;
    service.WaitIdle();
    queue.RunPending();
  }
  return done();
}

template <class Service>
void Drain(Service& service, engine::MainThreadQueue& queue) {
  do {
    service.WaitIdle();
  } while (queue.RunPending() > 0);
}

}  // namespace ringshot::testing
