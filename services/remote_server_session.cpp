/*
 * Holds what several services share about one server: a checked base address, the current ticket
 * and whether the server is failing. Requests are built by Post or PostWithTicket, and their
 * responses come back through Interpret, which yields a JSON object or a BackendError. Interpret
 * reports to Unavailable or NoteSuccess, which flip m_failing and log only when it changes. The
 * mutex guards the ticket and that flag; the base address is not changed after construction and is
 * read without it.
 */
#include "services/remote_server_session.h"

#include <cctype>

#include "backend/backend_wire.h"
#include "engine/log.h"

namespace ringshot::services {

std::optional<std::string> ServerSession::ParseBaseUrl(const std::string& text,
                                                       std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error)
      *error = "'" + text + "' is not a server address: " + why +
               " (write it as http://HOST:PORT, e.g. http://127.0.0.1:8470)";
    return std::nullopt;
  };
  std::string rest;
  std::string scheme;
  for (const char* s : {"http://", "https://"}) {
    const std::string prefix = s;
    if (text.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
          // Only the typed character is lowered, as the prefix is in lower case already.
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      scheme = prefix;
      rest = text.substr(prefix.size());
    }
  }
  if (scheme.empty()) return fail("it must start with http:// or https://");
  for (char c : rest)
    if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
      return fail("it holds a blank or a control character");
  if (rest.find_first_of("?#") != std::string::npos)
    return fail("it may not have a query or a fragment");
  if (rest.find('@') != std::string::npos) return fail("it may not carry a user name or password");
  // With no slash, npos makes the substr below take all of the rest as the authority.
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash);
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string host = authority;
  std::string port;
  // Brackets come first because an IPv6 address has colons of its own. For "[::1]:8470" the
  // bracket closes at index 4, which gives host "[::1]" and port "8470".
  if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
    std::size_t close = authority.find(']');
    if (close == std::string::npos) return fail("its [address] is not closed");
    host = authority.substr(0, close + 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("something follows the [address]");
      port = after.substr(1);
      if (port.empty()) return fail("the port is missing after ':'");
    }
  } else if (std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return fail("the port is missing after ':'");
  }
  if (host.empty() || host == "[]") return fail("the host name is missing");
  if (!port.empty()) {
    // The order matters: at most five characters, all digits, is settled before stoi runs, so it
    // can neither throw nor overflow. "99999" gets past those two tests and is refused by the
    // range.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) < 1 || std::stoi(port) > 65535)
      return fail("the port must be a number from 1 to 65535");
  }
  return scheme + authority + path;
}

std::string ServerSession::Ticket() const {
  std::lock_guard lock(m_mutex);
  return m_ticket;
}

void ServerSession::SetTicket(std::string ticket) {
  std::lock_guard lock(m_mutex);
  m_ticket = std::move(ticket);
}

platform::HttpRequest ServerSession::Post(const std::string& path, const nlohmann::json& body,
                                          const std::string& bearer) const {
  platform::HttpRequest r;
  r.method = "POST";
  r.url = m_baseUrl + path;
  r.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (!bearer.empty()) r.headers.emplace_back("Authorization", "Bearer " + bearer);
  // Text that is not UTF-8 is sent with U+FFFD in place, as the embedded store keeps it.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

platform::HttpRequest ServerSession::PostWithTicket(const std::string& path,
                                                    const nlohmann::json& body) const {
  platform::HttpRequest r = Post(path, body);
  // Post was given no bearer, so this adds the only Authorization header, or none while the ticket
  // is empty. The lambda holds a plain `this`, so the session must outlive the request.
  r.prepare = [this](platform::HttpRequest& out) {
    std::string ticket = Ticket();
    if (!ticket.empty()) out.headers.emplace_back("Authorization", "Bearer " + ticket);
  };
  return r;
}

// The flag is tested and set under one lock, so of several threads failing together just one logs.
// Three failures in a row give one log line but three errors; NoteSuccess arms the log again.
BackendError ServerSession::Unavailable(const std::string& operation, const std::string& why) {
  BackendError e;
  e.code = BackendErrorCode::ServiceUnavailable;
  e.message = operation + ": " + why;
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    first = !m_failing;
    m_failing = true;
  }
  if (first) engine::Log::Error("ringshot: " + e.message + "; its calls fail until it answers");
  return e;
}

void ServerSession::NoteSuccess() {
  bool recovered = false;
  {
    std::lock_guard lock(m_mutex);
    recovered = std::exchange(m_failing, false);
  }
  if (recovered) engine::Log::Error("ringshot: the server at " + m_baseUrl + " answers again");
}

std::variant<nlohmann::json, BackendError> ServerSession::Interpret(
    const platform::HttpResponse& response, const std::string& operation) {
  if (!response.Answered())
    return Unavailable(operation, "the server at " + m_baseUrl + " cannot be reached (" +
                                      response.error + ")");
  // Parsed before the status is looked at, because a refusal may carry its error in the body too.
  // Text that is not JSON gives a discarded value, which fails the is_object tests instead of
  // throwing.
  nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
  const int status = response.status;
  if (status >= 200 && status < 300) {
    if (!body.is_object())
      return Unavailable(operation, "the server's answer is not the JSON object expected");
    NoteSuccess();
    return body;
  }
  std::optional<BackendError> carried;
  if (body.is_object() && body.contains("error"))
    carried = ringshot::backend::wire::DecodeError(body["error"], nullptr);
  // A 4xx counts as a refusal only with an error that can be decoded. A 404 with an HTML page,
  // say, falls through and is reported as the service being unavailable.
  if (status >= 400 && status < 500 && carried) {
    NoteSuccess();  // the server is there; it refused this one request
    return *carried;
  }
  std::string why = "the server answered HTTP " + std::to_string(status);
  // A 503 carrying the message "busy" ends as "Read document: the server answered HTTP 503
  // (busy)"; the carried code is dropped for ServiceUnavailable.
  if (carried && !carried->message.empty()) why += " (" + carried->message + ")";
  return Unavailable(operation, why);
}

}  // namespace ringshot::services
