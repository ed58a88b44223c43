#pragma once
// Requests to an HTTP server, answered on the client's own worker thread in the order they were
// sent. Every request is bounded: a connect time-out and a time-out for the whole exchange, so an
// answer always comes (a transport error is an answer too).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ringshot::platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Zero: the client's own setting.
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds timeout{0};
  // Runs on the worker just before the request goes out, for what is only known then (a session
  // ticket a request sent earlier brings back).
  std::function<void(HttpRequest&)> prepare;
};

struct HttpResponse {
  int status = 0;  // the HTTP status; 0 when no answer came
  std::string body;
  std::string error;  // why no answer came (refused, timed out, ...); empty when one did
  bool Answered() const { return error.empty(); }
};

struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout{3000};
  std::chrono::milliseconds timeout{10000};
};

class HttpClient {
 public:
  using Done = std::function<void(HttpResponse)>;
  virtual ~HttpClient() = default;

  // Sends `request`; `done` runs once, on the client's worker, with the answer. Safe from any
  // thread, `done` included.
  virtual void Send(HttpRequest request, Done done) = 0;
  // Blocks until every request sent so far has been answered and its `done` has returned.
  // Tests and shutdown only.
  virtual void WaitIdle() = 0;
};

// libcurl on one worker thread that keeps its connection open between requests (keep-alive).
// Only http and https addresses are fetched. Destroying the client ends the transfer under way
// and answers the queued requests with an error.
std::unique_ptr<HttpClient> MakeCurlHttpClient(const HttpClientOptions& options = {});

}  // namespace ringshot::platform
