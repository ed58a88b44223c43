/*
 * Looks up the names and pictures of a list of players in one query and adds them to `out` by
 * player id; NULL columns become empty optionals and unknown ids add nothing.
 */
#include "server/pg/pg_page_profiles.h"

#include <nlohmann/json.hpp>

namespace ringshot::server::pg {

bool ReadPgProfiles(PgPool& pool, const std::vector<std::string>& playerIds,
                    services::PageProfiles& out) {
  auto text = [](const pqxx::field& f) -> std::optional<std::string> {
    if (f.is_null()) return std::nullopt;
    return f.as<std::string>();
  };
  try {
    auto db = pool.Acquire();
    pqxx::read_transaction tx(*db);
    // The id list travels as one JSON array parameter, so the statement is the same for any number
    // of ids.
    for (const auto& r : tx.exec_params(
             "SELECT player_id, display_name, avatar_url FROM players "
             "WHERE player_id IN (SELECT jsonb_array_elements_text($1::jsonb))",
             nlohmann::json(playerIds).dump())) {
      out[r[0].as<std::string>()] = services::PageProfile{text(r[1]), text(r[2])};
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ringshot::server::pg
