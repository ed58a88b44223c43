/*
 * Answers requests without a network, either at once through the responder or later through
 * AnswerNext, oldest first. Both paths run `prepare`, record the request, then call `done`.
 */
#include "platform/http/scripted_http_client.h"

namespace ringshot::platform {

void ScriptedHttpClient::Send(HttpRequest request, Done done) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_respond) {
      m_held.push_back({std::move(request), std::move(done)});
      return;
    }
  }
  // The lock is released around the callbacks because the mutex is not recursive, and a callback
  // may call Send or Sent.
  if (request.prepare) request.prepare(request);
  {
    std::lock_guard lock(m_mutex);
    m_sent.push_back(request);
  }
  HttpResponse answer = m_respond(request);
  if (done) done(std::move(answer));
}

std::vector<HttpRequest> ScriptedHttpClient::Sent() const {
  std::lock_guard lock(m_mutex);
  return m_sent;
}

bool ScriptedHttpClient::AnswerNext(HttpResponse response) {
  Held next;
  {
    std::lock_guard lock(m_mutex);
    if (m_held.empty()) return false;
    next = std::move(m_held.front());
    m_held.pop_front();
  }
  // Runs before recording, so Sent shows the request with what `prepare` changed.
  if (next.request.prepare) next.request.prepare(next.request);
  {
    std::lock_guard lock(m_mutex);
    m_sent.push_back(next.request);
  }
  if (next.done) next.done(std::move(response));
  return true;
}

std::size_t ScriptedHttpClient::Waiting() const {
  std::lock_guard lock(m_mutex);
  return m_held.size();
}

}  // namespace ringshot::platform
