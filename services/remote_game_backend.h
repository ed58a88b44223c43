#pragma once
// The game backend of a game server: each call is one POST to /v1/backend/<operation> with the
// request as JSON, sent in call order on the HTTP client's worker, and answered through the
// main-thread queue in the same order. The session ticket of the last sign-in is kept in the
// shared ServerSession, never handed to the game; every other call carries it.
#include <memory>
#include <mutex>
#include <string>

#include "engine/main_thread_queue.h"
#include "platform/http/http_client.h"
#include "services/game_backend.h"
#include "services/remote_server_session.h"

namespace ringshot::services {

class RemoteGameBackend : public GameBackend {
 public:
  RemoteGameBackend(std::shared_ptr<ServerSession> session,
                    std::unique_ptr<platform::HttpClient> http,
                    engine::MainThreadQueue& mainThread);
  ~RemoteGameBackend() override;

  void SetTitleId(const std::string& titleId) override;
  void Submit(AnyBackendCall call) override;
  void WaitIdle() override;

 private:
  template <class Request>
  void Dispatch(BackendCall<Request> call);
  template <class Result>
  BackendOutcome<Result> Read(const platform::HttpResponse& response, const std::string& operation,
                              bool signIn);

  std::shared_ptr<ServerSession> m_session;
  engine::MainThreadQueue& m_mainThread;
  std::mutex m_mutex;
  std::string m_titleId;
  std::unique_ptr<platform::HttpClient> m_http;  // last: its worker ends first
};

}  // namespace ringshot::services
