/*
 * Builds the answers that routes send, without keeping state. Refusal and BackendErrorAnswer both
 * end in ErrorAnswer, which puts the wire form of a BackendError under an "error" member, so the
 * server's own refusals and errors from the backend reach a client in one shape. StatusOf picks
 * the status for the latter.
 */
#include "server/http_types.h"

#include "backend/backend_wire.h"

namespace ringshot::server {

using services::BackendErrorCode;

namespace {
std::string Dump(const nlohmann::json& j) {
  // Texts that reached us came through the JSON parser and are valid UTF-8; replace is a guard.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

HttpResponse JsonAnswer(const nlohmann::json& j) {
  HttpResponse r;
  r.body = Dump(j);
  return r;
}

HttpResponse ErrorAnswer(int status, BackendErrorCode code, const std::string& message,
                         const std::map<std::string, std::vector<std::string>>& details) {
  services::BackendError e{code, message, details};
  HttpResponse r;
  r.status = status;
  r.body = Dump({{"error", backend::wire::Encode(e)}});
  return r;
}

HttpResponse Refusal(int status, const std::string& message) {
  return ErrorAnswer(status, BackendErrorCode::InvalidParams, message);
}

// A code without a case falls to 400, so a new one that means anything else needs its own line.
// InvalidSocialToken would come out as 400 here; the social routes pass 401 for it themselves.
int StatusOf(BackendErrorCode code) {
  switch (code) {
    case BackendErrorCode::NotAuthenticated:
    case BackendErrorCode::WrongPassword: return 401;
    case BackendErrorCode::TooManyAttempts: return 429;
    case BackendErrorCode::AccountNotFound:
    case BackendErrorCode::NotRanked: return 404;
    case BackendErrorCode::LinkedAccountAlreadyClaimed:
    case BackendErrorCode::AccountAlreadyLinked:
    case BackendErrorCode::NotLinked: return 409;
    case BackendErrorCode::ServiceUnavailable:
    case BackendErrorCode::RequestCancelled: return 503;
    default: return 400;
  }
}

HttpResponse BackendErrorAnswer(const services::BackendError& error) {
  return ErrorAnswer(StatusOf(error.code), error.code, error.message, error.details);
}

}  // namespace ringshot::server
