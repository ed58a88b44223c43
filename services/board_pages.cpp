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
  if (!ids.empty() && !readProfiles(ids, profiles)) return std::nullopt;
  LeaderboardResult board;
  board.leaderboard.reserve(rows.size());
  for (auto& [row, position] : rows) {
    auto profile = profiles.find(row.playerId);
    if (profile == profiles.end()) continue;
    LeaderboardRow out;
    out.position = static_cast<std::int32_t>(position);
    out.statValue = static_cast<std::int32_t>(row.value);
    out.displayName = profile->second.displayName;
    out.profile.playerId = row.playerId;
    if (request.profile.showDisplayName) out.profile.displayName = profile->second.displayName;
    if (request.profile.showAvatarUrl) out.profile.avatarUrl = profile->second.avatarUrl;
    out.playerId = std::move(row.playerId);
    board.leaderboard.push_back(std::move(out));
  }
  return board;
}

bool ReadSqliteProfiles(SqliteDb& db, const std::vector<std::string>& playerIds, PageProfiles& out) {
  auto& select = db.Cached(
      "SELECT player_id, display_name, avatar_url FROM players "
      "WHERE player_id IN (SELECT value FROM json_each(?1))");
  select.Bind(1, nlohmann::json(playerIds).dump());
  while (select.Step()) {
    out[select.Text(0)] = PageProfile{select.OptionalText(1), select.OptionalText(2)};
  }
  return !select.Failed();
}

}  // namespace ringshot::services
