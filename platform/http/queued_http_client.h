#pragma once
// The HTTP client's queue, written once for every form: requests wait in the order sent and go
// out one at a time on the client's own worker thread, each through the form's transport (libcurl
// on the desktop, the worker's XMLHttpRequest in the browser). Going, the client ends the
// transfer under way (through the stop flag the transport watches) and answers the requests
// still queued with an error.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/http/http_client.h"

namespace ringshot::platform {

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // One request, on the client's worker. `stop` turns true when the client is going; a
  // transport that can should end its transfer then.
  virtual HttpResponse Perform(const HttpRequest& request, const std::atomic<bool>& stop) = 0;
};

class QueuedHttpClient final : public HttpClient {
 public:
  explicit QueuedHttpClient(std::unique_ptr<HttpTransport> transport);
  ~QueuedHttpClient() override;

  void Send(HttpRequest request, Done done) override;
  void WaitIdle() override;

 private:
  struct Job {
    HttpRequest request;
    Done done;
  };
  void Run();

  std::unique_ptr<HttpTransport> m_transport;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Job> m_jobs;
  std::size_t m_inFlight = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_worker;  // last: started once the rest is ready
};

}  // namespace ringshot::platform
