#pragma once
// A request as the routes see it and the answer they give, free of the HTTP library, so the
// routes can be read (and changed) without Beast or the socket in view.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/backend_types.h"

namespace ringshot::server {

struct HttpRequest {
  std::string method;  // as sent: "GET", "POST", ...
  std::string path;    // the target up to '?', not decoded
  std::string query;   // after '?', not decoded
  std::string bearer;  // the token of "Authorization: Bearer <token>"; empty when none
  std::string body;
  std::string clientAddress;   // the peer's IP address, as text
  std::string idempotencyKey;  // "Idempotency-Key": a write to apply once (server/idempotency.h)
  bool acceptsGzip = false;    // Accept-Encoding names gzip (or *) with a weight above 0
  std::string ifNoneMatch;     // If-None-Match, as sent
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::string allow;   // the methods a path takes, on a 405
  int retryAfter = 0;  // seconds, sent as Retry-After when above 0 (a 503 of a busy server)
  std::vector<std::pair<std::string, std::string>> headers;  // further headers, sent as they are
  // When set, the body instead of `body`: one text shared with a cache, sent without a copy.
  std::shared_ptr<const std::string> sharedBody;
};

// Runs once per request, on any thread.
using Reply = std::function<void(HttpResponse)>;

// 200 with the JSON text of `j`.
HttpResponse JsonAnswer(const nlohmann::json& j);
// `status` with the backend's error shape; `code` says which error.
HttpResponse ErrorAnswer(int status, services::BackendErrorCode code, const std::string& message,
                         const std::map<std::string, std::vector<std::string>>& details = {});
// The server's own refusals (bad input, not yours, unknown path) use InvalidParams.
HttpResponse Refusal(int status, const std::string& message);
// A backend error with the HTTP status its code stands for.
HttpResponse BackendErrorAnswer(const services::BackendError& error);
int StatusOf(services::BackendErrorCode code);

}  // namespace ringshot::server
