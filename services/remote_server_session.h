#pragma once
// What the remote forms of the services share about one game server: its address, the session
// ticket the game backend's sign-in brought back (the document store sends it too), and how an
// HTTP answer becomes a result or a BackendError.
//
// A server that cannot be reached, a time-out, a 5xx or an answer that is not the JSON expected
// is ServiceUnavailable with a message saying so; a 4xx carries the server's own error. The
// first failure after a success is logged (once, not per request), and so is the recovery.
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "backend/backend_types.h"
#include "platform/http/http_client.h"

namespace ringshot::services {

class ServerSession {
 public:
  // `baseUrl` as ParseBaseUrl gives it back.
  explicit ServerSession(std::string baseUrl) : m_baseUrl(std::move(baseUrl)) {}

  // "http[s]://host[:port][/path]" with the trailing slash taken off; nothing, with the reason in
  // *error, for anything else (another scheme, no host, a bad port, a query or a fragment).
  static std::optional<std::string> ParseBaseUrl(const std::string& text, std::string* error);

  const std::string& BaseUrl() const { return m_baseUrl; }

  std::string Ticket() const;
  void SetTicket(std::string ticket);

  // A JSON POST to `path` ("/v1/..."); `bearer` (when not empty) goes in the Authorization header.
  platform::HttpRequest Post(const std::string& path, const nlohmann::json& body,
                             const std::string& bearer = {}) const;
  // The same, with the session ticket read when the request goes out.
  platform::HttpRequest PostWithTicket(const std::string& path, const nlohmann::json& body) const;

  // The answer's JSON object, or the error it stands for. `operation` names the call in messages.
  std::variant<nlohmann::json, BackendError> Interpret(const platform::HttpResponse& response,
                                                       const std::string& operation);

  // ServiceUnavailable for `operation` because of `why`, logged when it is the first failure.
  BackendError Unavailable(const std::string& operation, const std::string& why);
  // Whether the last answer was a failure of the server (it could not be reached, ...).
  bool Failing() const {
    std::lock_guard lock(m_mutex);
    return m_failing;
  }

 private:
  void NoteSuccess();

  std::string m_baseUrl;
  mutable std::mutex m_mutex;
  std::string m_ticket;
  bool m_failing = false;  // the last answer was a failure the log has already been told of
};

}  // namespace ringshot::services
