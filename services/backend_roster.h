#pragma once
// The operator's side of the backend: every player listed with their statistics, and players
// loaded in bulk.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/backend_config.h"
#include "services/sqlite_pool.h"

namespace ringshot::services {

// What the operator's command line lists.
struct PlayerSummary {
  std::string playerId;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> facebookId;
  std::int64_t devices = 0;
  std::map<std::string, std::int32_t> statistics;
};

// A player loaded in bulk (operator import, benchmarks).
struct ImportedPlayer {
  std::string playerId;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
  std::vector<StatisticUpdate> statistics;
};

class BackendRoster {
 public:
  BackendRoster(SqlitePool& pool, const StatisticCatalog& catalog);

  // In the order they joined. Two passes over the file, so the time grows with the players
  // listed, not with their square.
  std::vector<PlayerSummary> ListPlayers();
  // All players or none, in one transaction; existing ids and unknown statistics are refused.
  BackendOutcome<EmptyResult> ImportPlayers(const std::vector<ImportedPlayer>& players);

 private:
  SqlitePool& m_pool;
  const StatisticCatalog& m_catalog;
};

}  // namespace ringshot::services
