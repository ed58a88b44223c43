/*
 * Runs requests one at a time on a worker that lives as long as the client. Send queues a job and
 * counts it, and the worker prepares it, performs it and calls back with no lock held, so a
 * callback may call Send again.
 */
#include "platform/http/queued_http_client.h"

namespace ringshot::platform {

QueuedHttpClient::QueuedHttpClient(std::unique_ptr<HttpTransport> transport)
    : m_transport(std::move(transport)) {
  m_worker = std::thread([this] { Run(); });
}

QueuedHttpClient::~QueuedHttpClient() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;  // also ends the transfer under way
  }
  m_wake.notify_all();
  m_worker.join();
}

void QueuedHttpClient::Send(HttpRequest request, Done done) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back({std::move(request), std::move(done)});
    ++m_inFlight;
  }
  m_wake.notify_all();
}

void QueuedHttpClient::WaitIdle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_inFlight == 0; });
}

void QueuedHttpClient::Run() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
      // An empty queue here means stop was asked for. Jobs still queued are answered before the
      // worker leaves.
      if (m_jobs.empty()) break;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    HttpResponse answer;
    if (m_stop) {
      answer.error = "the connection to the server was closed";
    } else {
      if (job.request.prepare) job.request.prepare(job.request);
      answer = m_transport->Perform(job.request, m_stop);
    }
    if (job.done) job.done(std::move(answer));
    // Counted down only after `done` returns, so WaitIdle covers the callbacks too.
    std::lock_guard lock(m_mutex);
    if (--m_inFlight == 0) m_idle.notify_all();
  }
}

}  // namespace ringshot::platform
