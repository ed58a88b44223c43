/*
 * Builds a leaderboard page by taking ranked rows from the index, then joining names and pictures
 * by player id. The profiles come through a reader callback, either straight from SQLite or
 * through a cache whose contents hold for one value of the 'profiles' counter.
 */
#include "services/board_pages.h"

#include <nlohmann/json.hpp>

namespace ringshot::services {

std::optional<LeaderboardResult> PageFromIndex(const RankIndex& index,
                                               const LeaderboardRequest& request,
                                               const ProfileReader& readProfiles) {
  auto rows = index.Range(request.startPosition, request.maxResultsCount);
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& [row, position] : rows) ids.push_back(row.playerId);
  PageProfiles profiles;
  profiles.reserve(ids.size());
  // A page with no rows skips the reader and comes back as an empty board, so nothing is returned
  // only when a read fails.
  if (!ids.empty() && !readProfiles(ids, profiles)) return std::nullopt;
  LeaderboardResult board;
  board.leaderboard.reserve(rows.size());
  for (auto& [row, position] : rows) {
    auto profile = profiles.find(row.playerId);
    // Positions come from the index, so a skipped row leaves a gap: 4, 6 if the player at 5 has no
    // profile.
    if (profile == profiles.end()) continue;
    LeaderboardRow out;
    out.position = static_cast<std::int32_t>(position);
    out.statValue = static_cast<std::int32_t>(row.value);
    out.displayName = profile->second.displayName;
    out.profile.playerId = row.playerId;
    if (request.profile.showDisplayName) out.profile.displayName = profile->second.displayName;
    if (request.profile.showAvatarUrl) out.profile.avatarUrl = profile->second.avatarUrl;
    // Moved last, because the lookup and the profile's id above still read it.
    out.playerId = std::move(row.playerId);
    board.leaderboard.push_back(std::move(out));
  }
  return board;
}

bool ReadSqliteProfiles(SqliteDb& db, const std::vector<std::string>& playerIds, PageProfiles& out) {
  // One lookup by key each: cheaper than a join over a list (no list to parse, nothing sorted).
  auto& select = db.Cached("SELECT display_name, avatar_url FROM players WHERE player_id = ?1");
  for (const auto& id : playerIds) {
    select.Bind(1, id);
    if (select.Step()) out[id] = PageProfile{select.OptionalText(0), select.OptionalText(1)};
    if (select.Failed()) return false;
    // SQLite refuses new bindings on a stepped statement until it is reset.
    select.Reset();
  }
  return true;
}

bool ProfileCache::Read(SqliteDb& db, const std::vector<std::string>& playerIds, PageProfiles& out) {
  auto& count = db.Cached("SELECT value FROM counters WHERE name = 'profiles'");
  const bool counted = count.Step();
  const std::int64_t epoch = counted ? count.Int(0) : -1;
  const bool failed = count.Failed();
  count.Reset();
  if (failed) return false;
  if (!counted) return ReadSqliteProfiles(db, playerIds, out);
  std::vector<std::string> missing;
  {
    // Held only for the map work; the SQLite reads run outside it, so another thread may change
    // the epoch meanwhile.
    std::lock_guard lock(m_mutex);
    if (epoch != m_epoch) {
      m_kept.clear();
      m_epoch = epoch;
    }
    for (const auto& id : playerIds) {
      if (auto it = m_kept.find(id); it != m_kept.end()) {
        out.emplace(id, it->second);
      } else {
        missing.push_back(id);
      }
    }
  }
  if (missing.empty()) return true;
  PageProfiles read;
  if (!ReadSqliteProfiles(db, missing, read)) return false;
  std::lock_guard lock(m_mutex);
  // Read after the count was: if a change came in between, the count has moved past `epoch`
  // and the next read drops these.
  const bool keep = epoch == m_epoch;
  // Overflow empties the whole cache: with 99,990 kept and 20 read, only those 20 remain.
  if (keep && m_kept.size() + read.size() > kMaxKept) m_kept.clear();
  for (auto& [id, profile] : read) {
    if (keep) m_kept.emplace(id, profile);
    // Moved only after the cache has taken its copy.
    out.emplace(id, std::move(profile));
  }
  return true;
}

}  // namespace ringshot::services
