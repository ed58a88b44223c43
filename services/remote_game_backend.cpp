#include "services/remote_game_backend.h"

#include <type_traits>

#include "backend/backend_wire.h"
#include "backend/operations.h"

namespace ringshot::services {

RemoteGameBackend::RemoteGameBackend(std::shared_ptr<ServerSession> session,
                                     std::unique_ptr<platform::HttpClient> http,
                                     engine::MainThreadQueue& mainThread)
    : m_session(std::move(session)), m_mainThread(mainThread), m_http(std::move(http)) {}

RemoteGameBackend::~RemoteGameBackend() { WaitIdle(); }

void RemoteGameBackend::SetTitleId(const std::string& titleId) {
  std::lock_guard lock(m_mutex);
  m_titleId = titleId;
}

void RemoteGameBackend::WaitIdle() { m_http->WaitIdle(); }

void RemoteGameBackend::Submit(AnyBackendCall call) {
  std::visit([this](auto& c) { Dispatch(std::move(c)); }, call);
}

template <class Result>
BackendOutcome<Result> RemoteGameBackend::Read(const platform::HttpResponse& response,
                                               const std::string& operation, bool signIn) {
  BackendOutcome<Result> out;
  auto answer = m_session->Interpret(response, operation);
  if (auto* error = std::get_if<BackendError>(&answer)) {
    out.error = *error;
    return out;
  }
  const nlohmann::json& body = std::get<nlohmann::json>(answer);
  std::string reason = "there is no \"result\"";
  std::optional<Result> result;
  auto it = body.find("result");
  if (it != body.end()) result = ringshot::backend::wire::Decode<Result>(*it, &reason);
  std::string ticket;
  if (signIn && result) {
    auto t = body.find("sessionTicket");
    if (t != body.end() && t->is_string() && !t->get<std::string>().empty()) {
      ticket = t->get<std::string>();
    } else {
      result.reset();
      reason = "the sign-in brought no session ticket";
    }
  }
  if (!result) {
    // The server answered, but not in words this client reads: a fault of the service.
    out.error =
        m_session->Unavailable(operation, "the server's answer could not be read (" + reason + ")");
    return out;
  }
  if (signIn) m_session->SetTicket(std::move(ticket));
  out.result = std::move(result);
  return out;
}

// Every listed operation the same way: its name, its body, and a ticket unless it signs in.
template <class Request>
void RemoteGameBackend::Dispatch(BackendCall<Request> call) {
  using Op = OperationOf<Request>;
  static_assert(Op::caller != ringshot::backend::Caller::Operator,
                "the game makes no operator calls");
  constexpr bool signIn = Op::caller == ringshot::backend::Caller::Anonymous;
  if constexpr (requires { call.request.titleId; }) {
    std::lock_guard lock(m_mutex);
    if (call.request.titleId.empty()) call.request.titleId = m_titleId;
  }
  const std::string operation = Op::name;
  const std::string path = "/v1/backend/" + operation;
  const nlohmann::json body = ringshot::backend::wire::Encode(call.request);
  // A sign-in needs no ticket; every other call takes the one current when it goes out, so a
  // call made right after a sign-in uses that sign-in's.
  platform::HttpRequest request =
      signIn ? m_session->Post(path, body) : m_session->PostWithTicket(path, body);
  m_http->Send(std::move(request),
               [this, call = std::move(call), operation](platform::HttpResponse response) {
                 auto outcome = Read<ResultOf<Request>>(response, operation, signIn);
                 // Once its end has been asked for, the ticket is not sent again, whatever the server said.
                 if constexpr (std::is_same_v<Request, EndSessionRequest>)
                   m_session->SetTicket(std::string());
                 m_mainThread.Post([call, outcome = std::move(outcome)] { call.Answer(outcome); });
               });
}

}  // namespace ringshot::services
