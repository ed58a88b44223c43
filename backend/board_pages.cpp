/*
 * Builds a leaderboard page by taking rows from the rank index and joining them by player id with
 * profiles from a cache in front of the store. PageFromIndex collects the ids, has
 * ProfileCache::Read fill a map, and then walks the rows in index order. The cache is shared
 * between calls, so m_mutex guards its map and epoch, but it is not held while the store is read.
 */
#include "backend/board_pages.h"

#include <utility>

namespace ringshot::backend {
using namespace services;

LeaderboardResult PageFromIndex(const RankIndex& index, const LeaderboardRequest& request,
                                BackendStore& store, ProfileCache& profiles) {
  auto rows = index.Range(request.startPosition, request.maxResultsCount);
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& [row, position] : rows) ids.push_back(row.playerId);
  PageProfiles found;
  found.reserve(ids.size());
  if (!ids.empty()) profiles.Read(store, ids, found);
  LeaderboardResult board;
  board.leaderboard.reserve(rows.size());
  for (auto& [row, position] : rows) {
    auto profile = found.find(row.playerId);
    // A skipped row keeps its place in the count: if position 5 of 4, 5, 6 has no profile, the
    // page holds 4 and 6.
    if (profile == found.end()) continue;
    LeaderboardRow out;
    out.position = static_cast<std::int32_t>(position);
    out.statValue = static_cast<std::int32_t>(row.value);
    out.displayName = profile->second.displayName;
    out.profile.playerId = row.playerId;
    if (request.profile.showDisplayName) out.profile.displayName = profile->second.displayName;
    if (request.profile.showAvatarUrl) out.profile.avatarUrl = profile->second.avatarUrl;
    // Moved last, because the lookup and the profile copy above still need the id.
    out.playerId = std::move(row.playerId);
    board.leaderboard.push_back(std::move(out));
  }
  return board;
}

void ProfileCache::Read(BackendStore& store, const std::vector<std::string>& playerIds,
                        PageProfiles& out) {
  const std::optional<std::int64_t> epoch = store.ProfilesVersion();
  if (!epoch) return store.ReadProfiles(playerIds, out);
  std::vector<std::string> missing;
  {
    std::lock_guard lock(m_mutex);
    if (*epoch != m_epoch) {
      m_kept.clear();
      m_epoch = *epoch;
    }
    for (const auto& id : playerIds) {
      if (auto it = m_kept.find(id); it != m_kept.end()) {
        out.emplace(id, it->second);
      } else {
        missing.push_back(id);
      }
    }
  }
  if (missing.empty()) return;
  PageProfiles read;
  store.ReadProfiles(missing, read);
  std::lock_guard lock(m_mutex);
  // Read after the count was: if a change came in between, the count has moved past `epoch`
  // and the next read drops these.
  const bool keep = *epoch == m_epoch;
  // The whole cache is dropped rather than single entries: with 99990 kept and 20 just read, it is
  // emptied and then holds those 20.
  if (keep && m_kept.size() + read.size() > kMaxKept) m_kept.clear();
  for (auto& [id, profile] : read) {
    if (keep) m_kept.emplace(id, profile);
    out.emplace(id, std::move(profile));
  }
}

}  // namespace ringshot::backend
