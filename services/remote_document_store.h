#pragma once
// The document store of a game server: reads, writes and deletes as POSTs to /v1/documents/...,
// carrying the session ticket of the game backend's sign-in (shared through ServerSession).
// Calls go out in the order they were made, on the HTTP client's worker; each pending result is
// finished there, so plain continuations run on that worker, as with the embedded store.
#include <memory>

#include "engine/main_thread_queue.h"
#include "platform/http/http_client.h"
#include "services/document_store.h"
#include "services/remote_server_session.h"

namespace ringshot::services {

class RemoteDocumentStore : public DocumentStore {
 public:
  RemoteDocumentStore(std::shared_ptr<ServerSession> session,
                      std::unique_ptr<platform::HttpClient> http,
                      engine::MainThreadQueue& mainThread);
  ~RemoteDocumentStore() override;

  PendingResult<DocumentSnapshot> Read(const std::string& collection,
                                       const std::string& id) override;
  PendingResult<void> Write(const std::string& collection, const std::string& id,
                            const FieldMap& fields, WriteMode mode) override;
  PendingResult<void> Delete(const std::string& collection, const std::string& id) override;
  void WaitIdle() override;

 private:
  // The answer's JSON, or nothing with `result` faulted (the reason is the server's or ours).
  template <class T>
  std::optional<nlohmann::json> Answer(const platform::HttpResponse& response,
                                       const std::string& operation,
                                       const PendingResult<T>& result);

  std::shared_ptr<ServerSession> m_session;
  engine::MainThreadQueue& m_mainThread;
  std::unique_ptr<platform::HttpClient> m_http;  // last: its worker ends first
};

}  // namespace ringshot::services
