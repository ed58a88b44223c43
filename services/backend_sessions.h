#pragma once
// The backend's live sessions: ticket -> player, in memory only (never stored or logged; a
// restarted backend asks its players to sign in again). Only each ticket's SHA-256 digest is
// kept, so a look at the process's memory shows no ticket that could be replayed. A session ends
// when it has been idle longer than the configured time, when it is older than the longest life a
// session may have however often it is used, when its player opens more than the configured
// number (the oldest goes first), or when it is ended. Safe from any thread.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ringshot::services {

struct SessionPolicy {
  using Clock = std::chrono::steady_clock;
  std::chrono::seconds idleTimeout = std::chrono::hours(24);
  // Use keeps a session from going idle, never alive past this: a stolen ticket stops working.
  std::chrono::seconds maxAge = std::chrono::hours(24 * 30);
  std::size_t perPlayer = 8;  // one per device a player plays on, with room to spare
  std::function<Clock::time_point()> now;  // the steady clock unless a test sets one
};

class BackendSessions {
 public:
  explicit BackendSessions(SessionPolicy policy);

  // A new session for the player; its ticket.
  std::string Open(const std::string& playerId);
  // The session's player, when the ticket is live; counts as a use of it.
  std::optional<std::string> PlayerOf(const std::string& ticket);
  void End(const std::string& ticket);
  std::size_t Live() const;

 private:
  using TimePoint = SessionPolicy::Clock::time_point;
  struct Session {
    std::string playerId;
    TimePoint opened;
    TimePoint lastUsed;
  };
  bool Expired(const Session& session, TimePoint now) const;
  TimePoint Now() const;
  void Erase(std::unordered_map<std::string, Session>::iterator it);
  void SweepIfDue(TimePoint now);
  static std::string Digest(const std::string& ticket);

  SessionPolicy m_policy;
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, Session> m_byDigest;
  std::unordered_map<std::string, std::deque<std::string>> m_byPlayer;  // digests, oldest first
  TimePoint m_lastSweep;
};

}  // namespace ringshot::services
