/*
 * Answers where a player stands on one statistic's board from memory. PlaceOf compares the
 * caller's version with the one last read; when they differ, CatchUp pulls the changed rows from
 * the database into the tree and the player map, which must always hold the same keys.
 */
#include "services/rank_index.h"

#include <mutex>

#include "services/backend_store.h"

namespace ringshot::services {

RankIndex::RankIndex(std::string statistic, SortOrder order)
    : m_statistic(std::move(statistic)), m_order(order) {}

std::size_t RankIndex::Size() const {
  std::shared_lock lock(m_mutex);
  return m_keys.size();
}

std::optional<RankIndex::Place> RankIndex::PlaceOf(SqliteDb& db, std::int64_t version,
                                                   const std::string& playerId, bool* ok) {
  *ok = true;
  auto lookup = [&]() -> std::optional<Place> {
    auto it = m_keys.find(playerId);
    if (it == m_keys.end()) return std::nullopt;
    const std::int64_t rankKey = it->second.first;
    // order_of_key counts the keys strictly below this one, so the best player gets 0. With
    // descending values 70 (seq 4), 50 (seq 3) and 50 (seq 5), the last has key (-50, 5), position
    // 2 and value 50.
    return Place{static_cast<std::int64_t>(m_tree.order_of_key(it->second)),
                 m_order == SortOrder::Descending ? -rankKey : rankKey};
  };
  {
    std::shared_lock lock(m_mutex);
    if (m_version == version) return lookup();
  }
  std::unique_lock lock(m_mutex);
  // Checked again because another thread may have caught up while this one waited for the
  // exclusive lock.
  if (m_version != version && !CatchUp(db, version)) {
    *ok = false;
    return std::nullopt;
  }
  return lookup();
}

// Rows changed after the counter we last saw carry a higher sequence number. A row written
// after `version` was read may come too; it is read again next time, which changes nothing.
bool RankIndex::CatchUp(SqliteDb& db, std::int64_t version) {
  auto& changed = db.Cached(
      "SELECT player_id, value, seq FROM statistics WHERE name = ?1 AND seq > ?2");
  changed.Bind(1, m_statistic).Bind(2, m_version);
  while (changed.Step()) {
    std::string player = changed.Text(0);
    Key key{backend::RankKey(m_order, changed.Int(1)), changed.Int(2)};
    auto [it, inserted] = m_keys.try_emplace(std::move(player), key);
    if (!inserted) {
      if (it->second == key) continue;
      // The old key must leave the tree first, or the player would be counted twice.
      m_tree.erase(it->second);
      it->second = key;
    }
    m_tree.insert(key);
  }
  // m_version stays put on failure, so the next call reads the same rows again.
  if (changed.Failed()) return false;
  m_version = version;
  return true;
}

}  // namespace ringshot::services
