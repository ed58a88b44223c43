#pragma once
// Driving a service's main-thread answers in tests: wait for its workers, run the queue, and
// repeat until a condition holds, never sleeping. With the shared temporary directory.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "engine/main_thread_queue.h"
#include "tests/support/temp_dir.h"

namespace ringshot::testing {

// Waits for the service's workers, runs the main-thread queue, and repeats until `done` holds
// (a bounded number of turns, so a missing answer fails the test instead of hanging it).
template <class Service>
bool PumpUntil(Service& service, engine::MainThreadQueue& queue,
               const std::function<bool()>& done) {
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
