#include "services/remote_document_store.h"

#include "backend/value_json.h"

namespace ringshot::services {

namespace {

const char* ModeName(WriteMode mode) {
  switch (mode) {
    case WriteMode::Set: return "Set";
    case WriteMode::MergeAll: return "MergeAll";
    case WriteMode::Update: return "Update";
  }
  return "Set";
}

// The embedded checks, and one more: the path travels as JSON text, so it must be UTF-8 (a
// replaced byte would name another document).
std::string CheckPath(const std::string& collection, const std::string& id) {
  if (std::string why = CheckDocumentPath(collection, id); !why.empty()) return why;
  try {
    (void)nlohmann::json::array({collection, id}).dump();
  } catch (const nlohmann::json::exception&) {
    return "the collection name and document id must be UTF-8 text to reach the server";
  }
  return {};
}

}  // namespace

RemoteDocumentStore::RemoteDocumentStore(std::shared_ptr<ServerSession> session,
                                         std::unique_ptr<platform::HttpClient> http,
                                         engine::MainThreadQueue& mainThread)
    : m_session(std::move(session)), m_mainThread(mainThread), m_http(std::move(http)) {}

RemoteDocumentStore::~RemoteDocumentStore() { WaitIdle(); }

void RemoteDocumentStore::WaitIdle() { m_http->WaitIdle(); }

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

PendingResult<DocumentSnapshot> RemoteDocumentStore::Read(const std::string& collection, const std::string& id) {
  PendingResult<DocumentSnapshot> result(&m_mainThread);
  if (std::string why = CheckPath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  auto request = m_session->PostWithTicket("/v1/documents/read", {{"collection", collection}, {"id", id}});
  m_http->Send(std::move(request), [this, result, id](platform::HttpResponse response) {
    auto body = Answer(response, "Read document", result);
    if (!body) return;
    auto exists = body->find("exists");
    if (exists == body->end() || !exists->is_boolean()) {
      result.Fault(m_session->Unavailable("Read document", "the server's answer has no \"exists\"").message);
      return;
    }
    if (!exists->get<bool>()) {
      result.Succeed(DocumentSnapshot(id, std::nullopt));
      return;
    }
    std::string reason = "there are no \"fields\"";
    std::optional<FieldMap> fields;
    if (auto f = body->find("fields"); f != body->end()) fields = FieldMapFromJson(*f, &reason);
    if (!fields) {
      result.Fault(m_session->Unavailable("Read document", "the server's document could not be read (" + reason + ")").message);
      return;
    }
    result.Succeed(DocumentSnapshot(id, std::move(fields)));
  });
  return result;
}

PendingResult<void> RemoteDocumentStore::Write(const std::string& collection, const std::string& id,
                                               const FieldMap& fields, WriteMode mode) {
  PendingResult<void> result(&m_mainThread);
  if (std::string why = CheckPath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  nlohmann::json body = {{"collection", collection}, {"id", id}, {"mode", ModeName(mode)}, {"fields", ToJson(fields)}};
  m_http->Send(m_session->PostWithTicket("/v1/documents/write", body), [this, result](platform::HttpResponse response) {
    if (Answer(response, "Write document", result)) result.Succeed();
  });
  return result;
}

PendingResult<void> RemoteDocumentStore::Delete(const std::string& collection, const std::string& id) {
  PendingResult<void> result(&m_mainThread);
  if (std::string why = CheckPath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  m_http->Send(m_session->PostWithTicket("/v1/documents/delete", {{"collection", collection}, {"id", id}}),
               [this, result](platform::HttpResponse response) {
                 if (Answer(response, "Delete document", result)) result.Succeed();
               });
  return result;
}

}  // namespace ringshot::services
