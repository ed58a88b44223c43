#include "server/pg/pg_backend_store.h"

#include "server/pg/pg_schema.h"

namespace ringshot::server::pg::store {
using services::backend::ProviderKey;

namespace {
std::optional<std::string> OptionalText(const pqxx::field& field) {
  if (field.is_null()) return std::nullopt;
  return field.as<std::string>();
}
}  // namespace

std::int64_t TakeSequence(pqxx::work& tx, std::int64_t count) {
  auto row = tx.exec_params1(
      "UPDATE counters SET value = value + $1 WHERE "
      "name = 'seq' RETURNING value",
      count);
  return row[0].as<std::int64_t>() - count;
}

void Announce(pqxx::work& tx, std::int64_t counter) {
  tx.exec_params("SELECT pg_notify($1, $2)", kChangeChannel, std::to_string(counter));
}

std::optional<std::string> FindLogin(pqxx::transaction_base& tx, LoginProvider provider,
                                     const std::string& externalId) {
  auto rows = tx.exec_params("SELECT player_id FROM logins WHERE kind = $1 AND external_id = $2",
                             ProviderKey(provider), externalId);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<std::string>();
}

std::optional<std::string> LoginOfPlayer(pqxx::transaction_base& tx, const std::string& playerId,
                                         LoginProvider provider) {
  auto rows = tx.exec_params(
      "SELECT external_id FROM logins WHERE player_id = $1 AND kind = $2 "
      "ORDER BY external_id LIMIT 1",
      playerId, ProviderKey(provider));
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<std::string>();
}

void UpsertLogin(pqxx::work& tx, LoginProvider provider, const std::string& externalId,
                 const std::string& playerId) {
  tx.exec_params(
      "INSERT INTO logins (kind, external_id, player_id) VALUES ($1, $2, $3) "
      "ON CONFLICT (kind, external_id) DO UPDATE SET player_id = "
      "excluded.player_id",
      ProviderKey(provider), externalId, playerId);
}

bool ReadPlayer(pqxx::transaction_base& tx, const std::string& playerId,
                services::PlayerProfile& profile) {
  auto rows =
      tx.exec_params("SELECT display_name, avatar_url FROM players WHERE player_id = $1", playerId);
  if (rows.empty()) return false;
  profile.playerId = playerId;
  profile.displayName = OptionalText(rows[0][0]);
  profile.avatarUrl = OptionalText(rows[0][1]);
  return true;
}

services::AccountInfo AccountOf(pqxx::transaction_base& tx, const std::string& playerId) {
  services::PlayerProfile profile;
  ReadPlayer(tx, playerId, profile);
  return services::AccountInfo{playerId, profile.displayName, profile.avatarUrl,
                               LoginOfPlayer(tx, playerId, LoginProvider::Facebook)};
}

void LockLogin(pqxx::work& tx, LoginProvider provider, const std::string& externalId) {
  LockName(tx, std::string("login\n") + ProviderKey(provider) + "\n" + externalId);
}

}  // namespace ringshot::server::pg::store
