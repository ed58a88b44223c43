#pragma once
// A scripted game backend for tests: it records statistic posts and answers them through the
// main-thread queue (or refuses them when told to); every other call is refused as the backend
// refuses calls without a session.
#include <vector>

#include "engine/main_thread_queue.h"
#include "services/game_backend.h"

namespace ringshot::testing {

class RecordingGameBackend : public services::GameBackend {
 public:
  explicit RecordingGameBackend(engine::MainThreadQueue& queue) : m_queue(queue) {}

  std::vector<services::StatisticUpdate> posted;
  bool failStatistics = false;

  void SetTitleId(const std::string&) override {}
  void Submit(services::AnyBackendCall call) override;
  void WaitIdle() override {}

 private:
  engine::MainThreadQueue& m_queue;
};

}  // namespace ringshot::testing
