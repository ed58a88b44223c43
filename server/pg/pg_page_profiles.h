#pragma once
// The profiles a leaderboard page built from the rank index shows, read by key from PostgreSQL.
#include <string>
#include <vector>

#include "server/pg/pg_pool.h"
#include "services/board_pages.h"

namespace ringshot::server::pg {

// False when PostgreSQL cannot be read.
bool ReadPgProfiles(PgPool& pool, const std::vector<std::string>& playerIds,
                    services::PageProfiles& out);

}  // namespace ringshot::server::pg
