/*
 * Ranks players by keeping two structures in step: the tree orders the keys, and the map remembers
 * which key each player holds so that it can be found or replaced. Lookups share the mutex and
 * changes take it exclusively. All changes pass through ApplyLocked, whether they are pulled by
 * CatchUpTo, handed over by Follow or fed in by Apply. Only the first two move m_version.
 */
#include "backend/rank_index.h"

#include <mutex>

#include "backend/backend_store.h"

namespace ringshot::services {

RankIndex::RankIndex(std::string statistic, SortOrder order)
    : m_statistic(std::move(statistic)), m_order(order) {}

std::size_t RankIndex::Size() const {
  std::shared_lock lock(m_mutex);
  return m_keys.size();
}

// The caller holds m_mutex. The position is the number of keys ordered before the player's; on a
// descending board a rank key of -500 reads back as 500.
std::optional<RankIndex::Place> RankIndex::LookupLocked(const std::string& playerId) const {
  auto it = m_keys.find(playerId);
  if (it == m_keys.end()) return std::nullopt;
  const std::int64_t rankKey = it->second.first;
  return Place{static_cast<std::int64_t>(m_tree.order_of_key(it->second)),
               m_order == SortOrder::Descending ? -rankKey : rankKey};
}

std::optional<RankIndex::Place> RankIndex::PlaceOf(std::int64_t version,
                                                   const std::string& playerId,
                                                   const ChangesSince& changes, bool* ok) {
  *ok = CatchUpTo(version, changes);
  if (!*ok) return std::nullopt;
  // The lock was released after catching up, so the place may already include changes newer than
  // `version`.
  return Find(playerId);
}

bool RankIndex::CatchUpTo(std::int64_t version, const ChangesSince& changes) {
  {
    std::shared_lock lock(m_mutex);
    if (m_version >= version) return true;
  }
  std::unique_lock lock(m_mutex);
  // A shared lock cannot be upgraded, so another thread may have caught up between the two locks.
  if (m_version >= version) return true;
  // Rows changed after the counter we last saw carry a higher sequence number. A row written
  // after `version` was read may come too; it is read again next time, which changes nothing.
  std::vector<Row> rows;
  // The callback runs under the exclusive lock and must not call back into this index. On failure
  // no row is applied and m_version stays, so the next call asks from the same counter.
  if (!changes(m_version, rows)) return false;
  for (auto& row : rows) ApplyLocked(std::move(row.playerId), row.value, row.seq);
  m_version = version;
  return true;
}

bool RankIndex::Follow(std::int64_t from, std::int64_t to, std::vector<Row>& rows) {
  std::unique_lock lock(m_mutex);
  // Starting anywhere but `from` could skip changes for good. On success the player ids are moved
  // out of the caller's rows.
  if (m_version != from) return false;
  for (auto& row : rows) ApplyLocked(std::move(row.playerId), row.value, row.seq);
  m_version = to;
  return true;
}

std::optional<RankIndex::Place> RankIndex::Find(const std::string& playerId) const {
  std::shared_lock lock(m_mutex);
  return LookupLocked(playerId);
}

void RankIndex::Apply(const std::vector<Row>& rows) {
  std::unique_lock lock(m_mutex);
  for (const auto& row : rows) ApplyLocked(row.playerId, row.value, row.seq);
}

std::vector<std::pair<RankIndex::Row, std::int64_t>> RankIndex::Range(std::int64_t start,
                                                                      std::int64_t count) const {
  std::vector<std::pair<Row, std::int64_t>> rows;
  std::shared_lock lock(m_mutex);
  if (start < 0 || count <= 0 || static_cast<std::size_t>(start) >= m_tree.size()) return rows;
  auto it = m_tree.find_by_order(static_cast<std::size_t>(start));
  // With 5 rows held, start 3 and count 10 give positions 3 and 4.
  for (std::int64_t position = start; it != m_tree.end() && position < start + count;
       ++it, ++position) {
    const std::int64_t rankKey = it->first.first;
    rows.push_back(
        {Row{it->second, m_order == SortOrder::Descending ? -rankKey : rankKey, it->first.second},
         position});
  }
  return rows;
}

void RankIndex::ApplyLocked(std::string playerId, std::int64_t value, std::int64_t seq) {
  Key key{::ringshot::backend::RankKey(m_order, value), seq};
  // The map takes a copy of the id, leaving the original to be moved into the tree below.
  auto [it, inserted] = m_keys.try_emplace(playerId, key);
  if (!inserted) {
    // An equal or newer value is held already (a row read twice, or out of order).
    if (it->second == key || it->second.second > seq) return;
    // The old key must leave the tree before it is overwritten, as the map entry is what locates
    // it there.
    m_tree.erase(it->second);
    it->second = key;
  }
  m_tree.insert({key, std::move(playerId)});
}

}  // namespace ringshot::services
