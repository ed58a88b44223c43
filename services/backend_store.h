#pragma once
// What the backend's parts share about its SQLite file: the schema, the sign-in providers as
// stored, and the small reads and writes more than one part makes. Internal to the backend.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/backend_types.h"
#include "services/sqlite_db.h"

namespace ringshot::services::backend {

// rank_key is the value in rank order (negated for descending statistics); seq is the moment a
// value last changed, taken from the 'seq' counter inside the writing transaction, so it orders
// equal values by who reached them first across every process writing the file. Every change a
// leaderboard shows moves the counter, so readers can tell when what they keep is stale.
inline constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS players ("
    "  player_id TEXT PRIMARY KEY, display_name TEXT, avatar_url TEXT,"
    "  created_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS logins ("
    "  kind TEXT NOT NULL, external_id TEXT NOT NULL,"
    "  player_id TEXT NOT NULL REFERENCES players(player_id),"
    "  PRIMARY KEY (kind, external_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS logins_by_player ON logins(player_id, kind);"
    "CREATE TABLE IF NOT EXISTS statistics ("
    "  name TEXT NOT NULL, player_id TEXT NOT NULL REFERENCES players(player_id),"
    "  value INTEGER NOT NULL, rank_key INTEGER NOT NULL, seq INTEGER NOT NULL,"
    "  PRIMARY KEY (name, player_id)) WITHOUT ROWID;"
    // Pages and ranks come from the in-memory rank index, so the file keeps no index in board
    // order (each write would move a row in it); files made before lose theirs.
    "DROP INDEX IF EXISTS statistics_rank;"
    // Serves the in-memory rank index catching up on what changed since it last looked.
    "CREATE INDEX IF NOT EXISTS statistics_changes ON statistics(name, seq);"
    "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO counters (name, value) VALUES ('seq', 0);"
    // Counts changes to players' names and pictures, for the profiles kept beside the rank
    // index (services/board_pages.h).
    "INSERT OR IGNORE INTO counters (name, value) VALUES ('profiles', 0);"
    "CREATE TRIGGER IF NOT EXISTS players_profile_changed AFTER UPDATE OF display_name, avatar_url "
    "ON players BEGIN UPDATE counters SET value = value + 1 WHERE name = 'profiles'; END;"
    "CREATE TABLE IF NOT EXISTS statistic_orders ("
    "  name TEXT PRIMARY KEY, descending INTEGER NOT NULL) WITHOUT ROWID;";

// The ways a player signs in; logins.kind holds ProviderKey().
enum class LoginProvider { Device, Facebook };
const char* ProviderKey(LoginProvider provider);

// A device id signs its holder in, so the file keeps only its digest.
std::string DeviceKey(const std::string& deviceId);

template <class T>
BackendOutcome<T> Fail(BackendErrorCode code, std::string message,
                       std::map<std::string, std::vector<std::string>> details = {}) {
  BackendOutcome<T> out;
  out.error = BackendError{code, std::move(message), std::move(details)};
  return out;
}

template <class T>
BackendOutcome<T> Fail(const BackendError& error) {
  BackendOutcome<T> out;
  out.error = error;
  return out;
}

template <class T>
BackendOutcome<T> Succeed(T value) {
  BackendOutcome<T> out;
  out.result = std::move(value);
  return out;
}

BackendError StorageError(SqliteDb& db);

template <class T>
BackendOutcome<T> StorageFailure(SqliteDb& db) {
  return Fail<T>(StorageError(db));
}

template <class T>
BackendOutcome<T> NotSignedIn() {
  return Fail<T>(BackendErrorCode::NotAuthenticated, "This call needs a signed-in player.");
}

std::int64_t NowSeconds();
std::int64_t RankKey(SortOrder order, std::int64_t value);

// The player who signs in with `externalId` of `provider`; nothing when none (or on a storage
// failure, which sets *failed).
std::optional<std::string> FindLogin(SqliteDb& db, LoginProvider provider,
                                     const std::string& externalId, bool* failed);
// The player's first sign-in id of `provider`.
std::optional<std::string> LoginOfPlayer(SqliteDb& db, const std::string& playerId,
                                         LoginProvider provider);
// Points the sign-in at the player, taking it from whoever held it.
bool UpsertLogin(SqliteDb& db, LoginProvider provider, const std::string& externalId,
                 const std::string& playerId);
bool ReadPlayer(SqliteDb& db, const std::string& playerId, PlayerProfile& profile);
AccountInfo AccountOf(SqliteDb& db, const std::string& playerId);

// The change counter (see the schema); nothing when it cannot be read.
std::optional<std::int64_t> ChangeCounter(SqliteDb& db);
// Moves the change counter on by `count` inside the caller's write transaction and gives the
// value it had before: the caller owns the numbers after it, up to that plus `count`.
std::optional<std::int64_t> TakeSequence(SqliteDb& db, std::int64_t count);

}  // namespace ringshot::services::backend
