/*
 * Turns each document read, write and delete into one HTTP POST and finishes a PendingResult from
 * the response. The three calls share one route: the path is checked, the request is built to
 * carry the session ticket, and the callback given to m_http passes the response through Answer,
 * which either faults the result or hands back the JSON. Read alone goes on to decode that JSON.
 * The session is shared, so a failure met here also counts in the failing state its other holders
 * see.
 */
#include "services/remote_document_store.h"

#include "backend/document_wire.h"
#include "backend/paths.h"
#include "backend/value_json.h"

namespace ringshot::services {

namespace document_wire = ringshot::backend::document_wire;
namespace paths = ringshot::backend::paths;

RemoteDocumentStore::RemoteDocumentStore(std::shared_ptr<ServerSession> session,
                                         std::unique_ptr<platform::HttpClient> http,
                                         engine::MainThreadQueue& mainThread)
    : m_session(std::move(session)), m_mainThread(mainThread), m_http(std::move(http)) {}

// The callbacks hold a plain `this` and use m_session, so the requests under way must end before
// the members go.
RemoteDocumentStore::~RemoteDocumentStore() { WaitIdle(); }

void RemoteDocumentStore::WaitIdle() { m_http->WaitIdle(); }

// Once this returns nothing, `result` is already finished; the caller must just return and not
// fault or succeed it again.
template <class T>
std::optional<nlohmann::json> RemoteDocumentStore::Answer(const platform::HttpResponse& response,
                                                          const std::string& operation,
                                                          const PendingResult<T>& result) {
  auto answer = m_session->Interpret(response, operation);
  if (auto* error = std::get_if<BackendError>(&answer)) {
    result.Fault(error->message);
    return std::nullopt;
  }
  return std::get<nlohmann::json>(std::move(answer));
}

PendingResult<DocumentSnapshot> RemoteDocumentStore::Read(const std::string& collection,
                                                          const std::string& id) {
  PendingResult<DocumentSnapshot> result(&m_mainThread);
  // A path that cannot be sent never reaches the network: the caller gets back a result that is
  // already faulted with the reason.
  if (std::string why = document_wire::CheckSendablePath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  auto request =
      m_session->PostWithTicket(paths::kDocumentsRead, document_wire::EncodePath(collection, id));
  m_http->Send(std::move(request), [this, result, id](platform::HttpResponse response) {
    auto body = Answer(response, "Read document", result);
    if (!body) return;
    std::string why;
    auto answer = document_wire::DecodeReadAnswer(*body, &why);
    // Interpret has just noted a success for this response, but fields that cannot be decoded
    // count as a fault of the service, so Unavailable marks the session as failing again.
    if (!answer) {
      result.Fault(m_session->Unavailable("Read document", why).message);
      return;
    }
    result.Succeed(DocumentSnapshot(id, std::move(answer->fields)));
  });
  return result;
}

PendingResult<void> RemoteDocumentStore::Write(const std::string& collection, const std::string& id,
                                               const FieldMap& fields, WriteMode mode) {
  PendingResult<void> result(&m_mainThread);
  if (std::string why = document_wire::CheckSendablePath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  auto request =
      m_session->PostWithTicket(paths::kDocumentsWrite,
                                document_wire::EncodeWrite(collection, id, fields, mode));
  m_http->Send(std::move(request), [this, result](platform::HttpResponse response) {
    // Any 2xx response holding a JSON object is a success; what the object contains is not looked
    // at.
    if (Answer(response, "Write document", result)) result.Succeed();
  });
  return result;
}

PendingResult<void> RemoteDocumentStore::Delete(const std::string& collection,
                                                const std::string& id) {
  PendingResult<void> result(&m_mainThread);
  if (std::string why = document_wire::CheckSendablePath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  m_http->Send(m_session->PostWithTicket(paths::kDocumentsDelete,
                                         document_wire::EncodePath(collection, id)),
               [this, result](platform::HttpResponse response) {
                 if (Answer(response, "Delete document", result)) result.Succeed();
               });
  return result;
}

}  // namespace ringshot::services
