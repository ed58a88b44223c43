#pragma once
// The operator's side of the backend: every player listed with their statistics, and players
// loaded in bulk.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/backend_config.h"
#include "services/backend_engine.h"
#include "backend/sqlite/sqlite_pool.h"

namespace ringshot::services {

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
