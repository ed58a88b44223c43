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
  std::size_t perPlayer = 8;               // one per device a player plays on, with room to spare
  std::function<Clock::time_point()> now;  // the steady clock unless a test sets one
};

// Fresh randomness as 2 * bytes upper-case hex digits (the kernel's, from the platform).
using RandomHex = std::function<std::string(std::size_t bytes)>;

// Where a backend's sessions live: in one process's memory (BackendSessions) or in a table every
// server instance shares. The backend's rules sign players in and check tickets through it.
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  struct Lookup {
    std::optional<std::string> playerId;  // nothing when the ticket is not live
    std::string error;                    // set when the store could not be asked
  };
  // A new session for the player: its ticket; nothing (with `error` set) on a storage failure.
  virtual std::optional<std::string> OpenSession(const std::string& playerId,
                                                 std::string* error) = 0;
  // The session's player, when the ticket is live; counts as a use of it.
  virtual Lookup LookUp(const std::string& ticket) = 0;
  virtual void EndSession(const std::string& ticket) = 0;
  virtual std::size_t LiveSessions() const = 0;
};

class BackendSessions : public SessionStore {
 public:
  BackendSessions(SessionPolicy policy, RandomHex random);

  // A new session for the player; its ticket.
  std::string Open(const std::string& playerId);
  // The session's player, when the ticket is live; counts as a use of it.
  std::optional<std::string> PlayerOf(const std::string& ticket);
  void End(const std::string& ticket);
  std::size_t Live() const;

  std::optional<std::string> OpenSession(const std::string& playerId, std::string*) override {
    return Open(playerId);
  }
  Lookup LookUp(const std::string& ticket) override { return {PlayerOf(ticket), {}}; }
  void EndSession(const std::string& ticket) override { End(ticket); }
  std::size_t LiveSessions() const override { return Live(); }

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
  RandomHex m_random;
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, Session> m_byDigest;
  std::unordered_map<std::string, std::deque<std::string>> m_byPlayer;  // digests, oldest first
  TimePoint m_lastSweep;
};

}  // namespace ringshot::services

namespace ringshot::backend {
using ::ringshot::services::RandomHex;
using ::ringshot::services::SessionStore;
}  // namespace ringshot::backend
