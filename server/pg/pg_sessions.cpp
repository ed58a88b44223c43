/*
 * Opens, checks and ends sessions in a table shared by all instances and keyed by the ticket's
 * SHA-256 digest. Open inserts a session and removes the player's surplus ones; PlayerOf answers
 * from m_known while an entry is fresh, and otherwise asks the table and refreshes the entry. End
 * deletes the row, drops the local entry and notifies the other instances. m_known and the sweep
 * time have a mutex each, and neither is held during a database call.
 */
#include "server/pg/pg_sessions.h"

#include <algorithm>

#include "backend/sha256.h"
#include "platform/random_hex.h"
#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
namespace {
// Bounds the memory of tickets trusted here; past it, everything is asked for again.
constexpr std::size_t kMaxKnown = 200'000;

// PostgreSQL delivers the notice only when the transaction commits, so no instance hears of an
// ending that was rolled back.
void AnnounceEnded(pqxx::transaction_base& tx, const std::string& digest) {
  tx.exec_params("SELECT pg_notify($1, $2)", kSessionChannel, digest);
}
}  // namespace

PgSessions::PgSessions(PgPool& pool, services::SessionPolicy policy, std::string table)
    : m_pool(pool), m_policy(std::move(policy)), m_table(std::move(table)) {
  // A limit of 0 would make Open delete the session it has just inserted.
  if (m_policy.perPlayer == 0) m_policy.perPlayer = 1;
  m_idleSeconds = static_cast<double>(m_policy.idleTimeout.count());
  m_maxAgeSeconds = static_cast<double>(m_policy.maxAge.count());
  // Writing every use back would make each read a write; a minute's slack (less for short idle
  // times) is what an idle time of hours can afford.
  m_touchSeconds = std::min(60.0, m_idleSeconds / 4);
  m_lastSweep = std::chrono::steady_clock::now();
}

std::optional<std::string> PgSessions::Open(const std::string& playerId, std::string* error) {
  std::string ticket = platform::RandomHex(32, platform::HexDigits::Upper);
  const std::string digest = services::Sha256::Hex(ticket);
  bool sweep = false;
  {
    // Sessions nobody asks about again are dropped at most once a minute per instance.
    std::lock_guard lock(m_sweepMutex);
    auto now = std::chrono::steady_clock::now();
    if (now - m_lastSweep >= std::chrono::minutes(1)) {
      // Set before the delete runs, so concurrent calls skip the sweep; if this one fails, the
      // next comes at least a minute later.
      m_lastSweep = now;
      sweep = true;
    }
  }
  try {
    auto db = m_pool.Acquire();
    pqxx::work tx(*db);
    if (sweep) {
      tx.exec_params("DELETE FROM " + m_table +
                         " WHERE last_used < now() - make_interval(secs => $1) "
                         "OR opened_at <= now() - make_interval(secs => $2)",
                     m_idleSeconds, m_maxAgeSeconds);
    }
    tx.exec_params("INSERT INTO " + m_table +
                       " (digest, player_id, last_used, opened_at) "
                       "VALUES ($1, $2, now(), now())",
                   digest, playerId);
    // The player's oldest sessions beyond the limit end, on every instance.
    auto ended =
        tx.exec_params("DELETE FROM " + m_table + " WHERE digest IN (SELECT digest FROM " +
                           m_table +
                           " "
                           "WHERE player_id = $1 ORDER BY opened DESC OFFSET $2) RETURNING digest",
                       playerId, static_cast<std::int64_t>(m_policy.perPlayer));
    // OFFSET skipped the newest perPlayer rows: with a limit of 3 and 5 sessions, the 2 oldest are
    // listed here.
    for (const auto& row : ended) AnnounceEnded(tx, row[0].as<std::string>());
    tx.commit();
    // The cache changes only after the commit, so a rollback leaves it as it was.
    for (const auto& row : ended) Forget(row[0].as<std::string>());
    Remember(digest, playerId, m_maxAgeSeconds);
    return ticket;
  } catch (const std::exception& e) {
    if (error) *error = "cannot open a session: " + Describe(e);
    return std::nullopt;
  }
}

PgSessions::Lookup PgSessions::PlayerOf(const std::string& ticket) {
  Lookup out;
  if (ticket.empty()) return out;
  const std::string digest = services::Sha256::Hex(ticket);
  {
    std::lock_guard lock(m_knownMutex);
    auto it = m_known.find(digest);
    const auto now = std::chrono::steady_clock::now();
    // A hit does not renew `checked`, so even a ticket in constant use goes back to the table once
    // the slack is over, where its use can be recorded. An idle time of 120 s gives a slack of 30
    // s; from 240 s up it is 60 s.
    if (it != m_known.end() && now < it->second.endsBy &&
        now - it->second.checked < std::chrono::duration<double>(m_touchSeconds)) {
      out.playerId = it->second.playerId;
      return out;
    }
  }
  try {
    auto db = m_pool.Acquire();
    // Each statement takes effect by itself here, so the UPDATE below needs no commit.
    pqxx::nontransaction tx(*db);
    auto row = tx.exec_params(
        "SELECT player_id, last_used < now() - make_interval(secs => $3), "
        "EXTRACT(EPOCH FROM opened_at + make_interval(secs => $4) - now())::float8 FROM " +
            m_table +
            " "
            "WHERE digest = $1 AND last_used >= now() - make_interval(secs => $2) "
            "AND opened_at > now() - make_interval(secs => $4)",
        digest, m_idleSeconds, m_touchSeconds, m_maxAgeSeconds);
    // Unknown, ended, idle and too old tickets all end here, with no player and no error.
    if (row.empty()) {
      Forget(digest);
      return out;
    }
    out.playerId = row[0][0].as<std::string>();
    if (row[0][1].as<bool>()) {
      tx.exec_params("UPDATE " + m_table + " SET last_used = now() WHERE digest = $1", digest);
    }
    // The third column is the life left in seconds: opened 600 s ago with a longest life of 3600 s
    // gives 3000.
    Remember(digest, *out.playerId, row[0][2].as<double>());
  } catch (const std::exception& e) {
    // The player may already be set when the UPDATE throws; clearing it keeps an error from coming
    // with a player.
    out.playerId.reset();
    out.error = "cannot check the session: " + Describe(e);
  }
  return out;
}

void PgSessions::End(const std::string& ticket) {
  if (ticket.empty()) return;
  const std::string digest = services::Sha256::Hex(ticket);
  Forget(digest);
  try {
    auto db = m_pool.Acquire();
    pqxx::work tx(*db);
    tx.exec_params("DELETE FROM " + m_table + " WHERE digest = $1", digest);
    AnnounceEnded(tx, digest);
    tx.commit();
  } catch (const std::exception&) {
    // Left to expire: an unreachable store cannot be asked to forget it now.
  }
}

// Applies the same two limits as PlayerOf, so expired rows still waiting for a sweep are not
// counted.
std::size_t PgSessions::Live() const {
  try {
    auto db = m_pool.Acquire();
    pqxx::nontransaction tx(*db);
    auto row = tx.exec_params("SELECT count(*) FROM " + m_table +
                                  " WHERE last_used >= now() - make_interval(secs => $1) "
                                  "AND opened_at > now() - make_interval(secs => $2)",
                              m_idleSeconds, m_maxAgeSeconds);
    return row[0][0].as<std::size_t>();
  } catch (const std::exception&) {
    return 0;
  }
}

void PgSessions::Remember(const std::string& digest, const std::string& playerId,
                          double secondsLeft) {
  if (m_touchSeconds <= 0 || secondsLeft <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  // Turns the seconds left by the database's clock into a deadline on the local steady clock, so
  // the two clocks need not agree.
  const auto endsBy = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(secondsLeft));
  std::lock_guard lock(m_knownMutex);
  if (m_known.size() >= kMaxKnown) m_known.clear();
  m_known.insert_or_assign(digest, Known{playerId, now, endsBy});
}

void PgSessions::Forget(const std::string& digest) {
  std::lock_guard lock(m_knownMutex);
  m_known.erase(digest);
}

void PgSessions::ForgetAll() {
  std::lock_guard lock(m_knownMutex);
  m_known.clear();
}

}  // namespace ringshot::server::pg
