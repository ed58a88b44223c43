#pragma once
// The game backend of a game server, kept through losing it: statistics go into the journal (with
// their run, when the update carries one) and are sent in order with the record's changes; a
// sign-in the server cannot answer is answered from the last one this device made, and made again
// in the background; reads (account, profile, boards) answer from their last answer while the
// server is away. Everything else goes to the server as it is.
#include <memory>
#include <string>

#include "engine/main_thread_queue.h"
#include "services/game_backend.h"
#include "services/offline_sync.h"

namespace ringshot::services {

class OfflineGameBackend : public GameBackend {
 public:
  OfflineGameBackend(std::shared_ptr<GameBackend> remote, std::shared_ptr<OfflineSync> sync,
                     engine::MainThreadQueue& mainThread);

  void SetTitleId(const std::string& titleId) override;
  void Submit(AnyBackendCall call) override;
  void WaitIdle() override { m_remote->WaitIdle(); }

 private:
  template <class Request>
  void Dispatch(BackendCall<Request> call);

  std::shared_ptr<GameBackend> m_remote;
  std::shared_ptr<OfflineSync> m_sync;
  engine::MainThreadQueue& m_mainThread;
  std::string m_titleId;
};

}  // namespace ringshot::services
