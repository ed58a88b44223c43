#pragma once
// A leaderboard page read from a statistic's in-memory rank index instead of the store's own
// order: the index hands out the rows at any position in O(log n + count), and the store is asked
// only for the few players' names and pictures, by their keys. A deep page costs what the first
// does.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/backend_types.h"
#include "services/rank_index.h"
#include "services/sqlite_db.h"

namespace ringshot::services {

struct PageProfile {
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
};
using PageProfiles = std::unordered_map<std::string, PageProfile>;
// Fills `out` with the profiles of `playerIds` that exist; false when the store cannot be read.
using ProfileReader = std::function<bool(const std::vector<std::string>& playerIds, PageProfiles& out)>;

// The page `request` asks for (start and count already checked), every profile field filled in;
// nothing when the profiles cannot be read. Rows whose player has no profile row are left off,
// as a join would.
std::optional<LeaderboardResult> PageFromIndex(const RankIndex& index,
                                               const LeaderboardRequest& request,
                                               const ProfileReader& readProfiles);

// The profile reader over a SQLite backend file.
bool ReadSqliteProfiles(SqliteDb& db, const std::vector<std::string>& playerIds, PageProfiles& out);

// Profiles kept in memory between pages. A trigger on the file counts every change to a
// player's name or picture, by any process ('profiles' in the counters table); whatever is kept
// is dropped once that count has moved (the trigger and the count are in the backend's schema,
// services/backend_store.h). A file without the count keeps nothing.
class ProfileCache {
 public:
  bool Read(SqliteDb& db, const std::vector<std::string>& playerIds, PageProfiles& out);

 private:
  static constexpr std::size_t kMaxKept = 100000;
  std::mutex m_mutex;
  std::int64_t m_epoch = -1;
  PageProfiles m_kept;
};


}  // namespace ringshot::services
