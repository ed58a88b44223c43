#pragma once
// Failed sign-in attempts, counted per key (an account name, a client address) over a sliding
// window. A key with `limit` failures inside the window is refused until the oldest of them has
// left it. Kept in memory and bounded: past `maxKeys` keys the expired ones are dropped, and if
// that is not enough the oldest key goes. Safe from any thread.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ringshot::backend {

class AttemptLimiter {
 public:
  AttemptLimiter(int limit, std::int64_t windowSeconds, std::size_t maxKeys = 100000)
      : m_limit(limit), m_window(windowSeconds), m_maxKeys(maxKeys) {}

  // Seconds to wait before `key` may try again; 0 when it may try now.
  int Wait(const std::string& key, std::int64_t now);
  void Fail(const std::string& key, std::int64_t now);
  void Clear(const std::string& key);

 private:
  void Trim(std::deque<std::int64_t>& times, std::int64_t now) const;

  const int m_limit;
  const std::int64_t m_window;
  const std::size_t m_maxKeys;
  std::mutex m_mutex;
  std::unordered_map<std::string, std::deque<std::int64_t>> m_failures;
};

}  // namespace ringshot::backend
