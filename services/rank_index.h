#pragma once
// One statistic's board held in memory as an order-statistic tree, so a player's place is found
// in O(log n) instead of counting the rows above them. The file stays the truth: the index
// remembers the change counter it has caught up to and, when the file's counter has moved (a
// write from this or any other process), reads only the rows changed since.
#include <cstdint>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "services/backend_types.h"
#include "services/sqlite_db.h"

namespace ringshot::services {

class RankIndex {
 public:
  RankIndex(std::string statistic, SortOrder order);

  struct Place {
    std::int64_t position = 0;  // counted from 0
    std::int64_t value = 0;
  };
  // The player's place as of the file's change counter `version`, read on `db` first.
  // Nothing when the player has no value; false in `ok` when the file could not be read.
  std::optional<Place> PlaceOf(SqliteDb& db, std::int64_t version, const std::string& playerId,
                               bool* ok);
  std::size_t Size() const;

 private:
  using Key = std::pair<std::int64_t, std::int64_t>;  // rank key, sequence number
  using Tree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, std::less<Key>, __gnu_pbds::rb_tree_tag,
                                __gnu_pbds::tree_order_statistics_node_update>;
  bool CatchUp(SqliteDb& db, std::int64_t version);

  const std::string m_statistic;
  const SortOrder m_order;
  mutable std::shared_mutex m_mutex;
  std::int64_t m_version = -1;  // nothing read yet
  Tree m_tree;
  std::unordered_map<std::string, Key> m_keys;  // player id -> its key in the tree
};

}  // namespace ringshot::services
