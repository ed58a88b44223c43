/*
 * Keeps a queue of failure times per key, with one mutex over the whole map. Wait only reads the
 * verdict, so a refusal depends on callers reporting each failure through Fail; Clear forgets a
 * key at once.
 */
#include "backend/attempt_limiter.h"

#include <algorithm>

namespace ringshot::backend {

// Stops at the first time still inside the window, so it relies on times being queued in order.
// The caller holds the mutex.
void AttemptLimiter::Trim(std::deque<std::int64_t>& times, std::int64_t now) const {
  while (!times.empty() && times.front() + m_window <= now) times.pop_front();
}

int AttemptLimiter::Wait(const std::string& key, std::int64_t now) {
  std::lock_guard lock(m_mutex);
  auto it = m_failures.find(key);
  if (it == m_failures.end()) return 0;
  Trim(it->second, now);
  if (it->second.empty()) {
    m_failures.erase(it);
    return 0;
  }
  if (static_cast<int>(it->second.size()) < m_limit) return 0;
  // The oldest failure that still counts leaves the window at this moment.
  auto oldest = it->second[it->second.size() - static_cast<std::size_t>(m_limit)];
  // With limit 3, window 60 and failures at 100, 110 and 120, a call at 130 waits 100 + 60 - 130 =
  // 30 seconds.
  return static_cast<int>(std::max<std::int64_t>(1, oldest + m_window - now));
}

void AttemptLimiter::Fail(const std::string& key, std::int64_t now) {
  std::lock_guard lock(m_mutex);
  if (m_failures.size() >= m_maxKeys && !m_failures.count(key)) {
    for (auto it = m_failures.begin(); it != m_failures.end();) {
      Trim(it->second, now);
      it = it->second.empty() ? m_failures.erase(it) : std::next(it);
    }
    if (m_failures.size() >= m_maxKeys) {
      // Ranks keys by their latest failure; back() is valid because the sweep above erased the
      // empty queues.
      auto oldest =
          std::min_element(m_failures.begin(), m_failures.end(), [](const auto& a, const auto& b) {
            return a.second.back() < b.second.back();
          });
      m_failures.erase(oldest);
    }
  }
  auto& times = m_failures[key];
  Trim(times, now);
  times.push_back(now);
  // Only the last `limit` failures decide the wait.
  while (static_cast<int>(times.size()) > m_limit) times.pop_front();
}

void AttemptLimiter::Clear(const std::string& key) {
  std::lock_guard lock(m_mutex);
  m_failures.erase(key);
}

}  // namespace ringshot::backend
