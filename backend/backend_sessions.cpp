/*
 * Keeps each session in two maps that must agree: digest to session, and player to that player's
 * digests in opening order. Opening adds to both, and every removal takes the digest out of both.
 * One mutex guards the maps and the sweep time, while hashing and reading the clock happen before
 * it is taken. Expired sessions go when their ticket is looked up, or in a sweep that opening a
 * session may start.
 */
#include "backend/backend_sessions.h"

#include <algorithm>

#include "backend/sha256.h"

namespace ringshot::services {

BackendSessions::BackendSessions(SessionPolicy policy, RandomHex random)
    : m_policy(std::move(policy)), m_random(std::move(random)) {
  // With a limit of zero, Open would evict the session it had just added and return a dead ticket.
  if (m_policy.perPlayer == 0) m_policy.perPlayer = 1;
  m_lastSweep = Now();
}

BackendSessions::TimePoint BackendSessions::Now() const {
  return m_policy.now ? m_policy.now() : SessionPolicy::Clock::now();
}

std::string BackendSessions::Digest(const std::string& ticket) {
  auto digest = Sha256::Digest(ticket);
  return std::string(digest.begin(), digest.end());
}

std::string BackendSessions::Open(const std::string& playerId) {
  std::string ticket = m_random(32);
  std::string digest = Digest(ticket);
  const TimePoint now = Now();
  std::lock_guard lock(m_mutex);
  SweepIfDue(now);
  m_byDigest.emplace(digest, Session{playerId, now, now});
  auto& mine = m_byPlayer[playerId];
  mine.push_back(std::move(digest));
  // With a limit of 8, a ninth session drops the one opened first, however recently it was used.
  while (mine.size() > m_policy.perPlayer) {
    m_byDigest.erase(mine.front());
    mine.pop_front();
  }
  return ticket;
}

std::optional<std::string> BackendSessions::PlayerOf(const std::string& ticket) {
  if (ticket.empty()) return std::nullopt;
  const std::string digest = Digest(ticket);
  const TimePoint now = Now();
  std::lock_guard lock(m_mutex);
  auto it = m_byDigest.find(digest);
  if (it == m_byDigest.end()) return std::nullopt;
  if (Expired(it->second, now)) {
    Erase(it);
    return std::nullopt;
  }
  it->second.lastUsed = now;
  return it->second.playerId;
}

// Idle for exactly idleTimeout is still live, but an age of exactly maxAge is expired.
bool BackendSessions::Expired(const Session& session, TimePoint now) const {
  return now - session.lastUsed > m_policy.idleTimeout || now - session.opened >= m_policy.maxAge;
}

void BackendSessions::End(const std::string& ticket) {
  const std::string digest = Digest(ticket);
  std::lock_guard lock(m_mutex);
  auto it = m_byDigest.find(digest);
  if (it != m_byDigest.end()) Erase(it);
}

// Expired sessions count until a lookup or sweep removes them.
std::size_t BackendSessions::Live() const {
  std::lock_guard lock(m_mutex);
  return m_byDigest.size();
}

// The caller holds m_mutex. The session itself goes last, because its player id and digest are
// read through the iterator first.
void BackendSessions::Erase(std::unordered_map<std::string, Session>::iterator it) {
  auto player = m_byPlayer.find(it->second.playerId);
  if (player != m_byPlayer.end()) {
    auto& tickets = player->second;
    tickets.erase(std::remove(tickets.begin(), tickets.end(), it->first), tickets.end());
    if (tickets.empty()) m_byPlayer.erase(player);
  }
  m_byDigest.erase(it);
}

// Idle or worn-out sessions nobody asks about again are dropped by a sweep at most once a minute (or once
// per idle time, when that is shorter), so their memory does not pile up.
void BackendSessions::SweepIfDue(TimePoint now) {
  auto every = std::min<SessionPolicy::Clock::duration>(
      {m_policy.idleTimeout, m_policy.maxAge, std::chrono::minutes(1)});
  if (now - m_lastSweep < every) return;
  m_lastSweep = now;
  for (auto it = m_byDigest.begin(); it != m_byDigest.end();) {
    // Erase invalidates only the erased iterator, so the next one is taken beforehand.
    auto next = std::next(it);
    if (Expired(it->second, now)) Erase(it);
    it = next;
  }
}

}  // namespace ringshot::services
