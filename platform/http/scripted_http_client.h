#pragma once
// Tests: an HTTP client whose server is a function. Each request is answered by `respond`, at
// once on the caller's thread, or, with no function set, held until the test answers it. A
// request's `prepare` runs when it is answered, as a real client runs it when the request's turn
// comes.
#include <deque>
#include <mutex>

#include "platform/http/http_client.h"

namespace ringshot::platform {

class ScriptedHttpClient : public HttpClient {
 public:
  using Responder = std::function<HttpResponse(const HttpRequest&)>;

  ScriptedHttpClient() = default;
  explicit ScriptedHttpClient(Responder respond) : m_respond(std::move(respond)) {}

  void Send(HttpRequest request, Done done) override;
  void WaitIdle() override {}

  // Every request answered so far, as it went out (after its `prepare`).
  std::vector<HttpRequest> Sent() const;
  // Held requests (no responder): answers the oldest; false when none is waiting.
  bool AnswerNext(HttpResponse response);
  std::size_t Waiting() const;

 private:
  struct Held {
    HttpRequest request;
    Done done;
  };
  Responder m_respond;
  mutable std::mutex m_mutex;
  std::vector<HttpRequest> m_sent;
  std::deque<Held> m_held;
};

}  // namespace ringshot::platform
