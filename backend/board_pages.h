#pragma once
// A leaderboard page read from a statistic's in-memory rank index instead of the store's own
// order: the index hands out the rows at any position in O(log n + count), and the store is asked
// only for the few players' names and pictures, by their keys. A deep page costs what the first
// does.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_store.h"

namespace ringshot::backend {

// Profiles kept in memory between pages while the store's count of name and picture changes
// (BackendStore::ProfilesVersion, moved by any process) has not moved; whatever is kept is
// dropped once it has. A store without the count keeps nothing: every page reads its profiles.
class ProfileCache {
 public:
  // Fills `out` with the profiles of those of `playerIds` who exist (throws on failure).
  void Read(BackendStore& store, const std::vector<std::string>& playerIds, PageProfiles& out);

 private:
  static constexpr std::size_t kMaxKept = 100000;
  std::mutex m_mutex;
  std::int64_t m_epoch = -1;
  PageProfiles m_kept;
};

// The page `request` asks for (start and count already checked) from `index`, every profile
// field the request shows filled in. Rows whose player has no profile row are left off, as a join
// would (throws when the profiles cannot be read).
services::LeaderboardResult PageFromIndex(const services::RankIndex& index,
                                          const services::LeaderboardRequest& request,
                                          BackendStore& store, ProfileCache& profiles);

}  // namespace ringshot::backend
