#pragma once
// The backend's sessions on PostgreSQL, so every server instance on one world accepts every other's
// tickets: a table of SHA-256 digests of tickets (never a ticket) with their player and last use.
// The idle time, the longest life, the per-player limit and the ending of sessions follow the same policy as the
// in-memory form; the database's clock is the one every instance shares, so the policy's own clock
// is not used here.
//
// A ticket checked against the table is trusted here for a short while (a quarter of the idle time,
// at most a minute) without asking again. A session ended anywhere is announced on kSessionChannel
// and forgotten by every instance as soon as it hears it.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "backend/backend_sessions.h"
#include "server/pg/pg_pool.h"

namespace ringshot::server::pg {

class PgSessions : public backend::SessionStore {
 public:
  // `table`: "sessions" for the backend's tickets, "auth_tokens" for the auth service's (both made
  // by the schemas); never caller text.
  PgSessions(PgPool& pool, services::SessionPolicy policy, std::string table = "sessions");

  // A new session for the player: its ticket; nothing (with `error` set) on a storage failure.
  std::optional<std::string> Open(const std::string& playerId, std::string* error);
  // The session's player, when the ticket is live; counts as a use of it.
  Lookup PlayerOf(const std::string& ticket);
  void End(const std::string& ticket);
  // Live sessions of the whole world; 0 when the store cannot be asked.
  std::size_t Live() const;

  std::optional<std::string> OpenSession(const std::string& playerId, std::string* error) override {
    return Open(playerId, error);
  }
  Lookup LookUp(const std::string& ticket) override { return PlayerOf(ticket); }
  void EndSession(const std::string& ticket) override { End(ticket); }
  std::size_t LiveSessions() const override { return Live(); }

  // Another instance ended the session with this ticket digest.
  void Forget(const std::string& digest);
  // Endings may have been missed (the listener lost its connection): ask the table again.
  void ForgetAll();

 private:
  PgPool& m_pool;
  services::SessionPolicy m_policy;
  const std::string m_table;
  double m_idleSeconds;
  double m_maxAgeSeconds;
  double m_touchSeconds;  // a use is written back at most this often
  std::mutex m_sweepMutex;
  std::chrono::steady_clock::time_point m_lastSweep;

  struct Known {
    std::string playerId;
    std::chrono::steady_clock::time_point checked;
    std::chrono::steady_clock::time_point endsBy;  // the session's longest life, on this clock
  };
  void Remember(const std::string& digest, const std::string& playerId, double secondsLeft);
  std::mutex m_knownMutex;
  std::unordered_map<std::string, Known> m_known;  // by ticket digest
};

}  // namespace ringshot::server::pg
