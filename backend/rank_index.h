#pragma once
// One statistic's board held in memory as an order-statistic tree, so a player's place is found in
// O(log n) instead of counting the rows above them. The store stays the truth: the index is fed the
// rows that changed, either read by itself from a SQLite file (it remembers the change counter it
// has caught up to and, when the file's counter has moved, reads only the rows changed since) or
// handed to it by whoever follows another store's changes.
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <functional>
#include "backend/backend_types.h"
#include "backend/rank_tree.h"

namespace ringshot::services {

class RankIndex {
 public:
  RankIndex(std::string statistic, SortOrder order);

  struct Place {
    std::int64_t position = 0;  // counted from 0
    std::int64_t value = 0;
  };
  // One stored value: seq is the change counter's number for the moment it was reached.
  struct Row {
    std::string playerId;
    std::int64_t value = 0;
    std::int64_t seq = 0;
  };

  // The rows of this statistic changed since the change counter `since`; false when the store
  // could not be read.
  using ChangesSince = std::function<bool(std::int64_t since, std::vector<Row>& rows)>;
  // The player's place as of the change counter `version`, reading what changed since the index
  // last caught up first. Nothing when the player has no value; false in `ok` when the changes
  // could not be read.
  std::optional<Place> PlaceOf(std::int64_t version, const std::string& playerId,
                               const ChangesSince& changes, bool* ok);

  // Catches up to the change counter `version`, reading what changed since the index last caught
  // up; false when the changes could not be read.
  bool CatchUpTo(std::int64_t version, const ChangesSince& changes);

  // Every change of this statistic a writer stored under the change counter's numbers after
  // `from` up to `to`: taken only when the index stands at `from`, and it then stands at `to`.
  // False, with the index left as it was, when it stands anywhere else.
  bool Follow(std::int64_t from, std::int64_t to, std::vector<Row>& rows);

  // Rows from any store; a row older than the one held for its player changes nothing, so rows may
  // come twice or out of order.
  void Apply(const std::vector<Row>& rows);
  // The player's place as the rows applied so far have it.
  std::optional<Place> Find(const std::string& playerId) const;
  // Up to `count` rows from `start` in board order, with their positions.
  std::vector<std::pair<Row, std::int64_t>> Range(std::int64_t start, std::int64_t count) const;
  std::size_t Size() const;

 private:
  using Key = std::pair<std::int64_t, std::int64_t>;  // rank key, sequence number
  // Each key maps to its player: a sequence number belongs to one row of one statistic.
  using Tree = RankTree<Key, std::string>;
  void ApplyLocked(std::string playerId, std::int64_t value, std::int64_t seq);
  std::optional<Place> LookupLocked(const std::string& playerId) const;

  const std::string m_statistic;
  const SortOrder m_order;
  mutable std::shared_mutex m_mutex;
  std::int64_t m_version = -1;  // nothing read yet (where the index reads its own changes)
  Tree m_tree;
  std::unordered_map<std::string, Key> m_keys;  // player id -> its key in the tree
};

}  // namespace ringshot::services
