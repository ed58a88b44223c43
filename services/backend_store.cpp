/*
 * Runs the small queries on players, logins and counters that the backend's parts share, each on a
 * connection passed in by the caller, so a write joins whatever transaction is open there.
 * Statements come from the connection's cache, so a read that found its row copies the columns out
 * and then resets the statement. AccountOf is put together from ReadPlayer and LoginOfPlayer, and
 * TakeSequence moves the counter that ChangeCounter reads.
 */
#include "services/backend_store.h"

#include <chrono>
#include <cstdio>

#include "backend/sha256.h"

namespace ringshot::services::backend {

// These strings are stored in logins.kind, so changing one would leave existing sign-ins unfound.
const char* ProviderKey(LoginProvider provider) {
  switch (provider) {
    case LoginProvider::Device: return "device";
    case LoginProvider::Facebook: return "facebook";
  }
  return "unknown";
}

std::string DeviceKey(const std::string& deviceId) { return Sha256::Hex(deviceId); }

// Takes the connection's latest error text, so call it before anything else runs on that
// connection.
BackendError StorageError(SqliteDb& db) {
  return BackendError{BackendErrorCode::ServiceUnavailable,
                      "The backend storage failed: " + db.LastError(), {}};
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Ascending rank keys put the best value first: descending 500 and 300 become -500 and -300. The
// 64-bit type matters, as negating -2147483648 would overflow 32 bits.
std::int64_t RankKey(SortOrder order, std::int64_t value) {
  return order == SortOrder::Descending ? -value : value;
}

std::optional<std::string> FindLogin(SqliteDb& db, LoginProvider provider,
                                     const std::string& externalId, bool* failed) {
  auto& find = db.Cached("SELECT player_id FROM logins WHERE kind = ?1 AND external_id = ?2");
  find.Bind(1, ProviderKey(provider)).Bind(2, externalId);
  std::optional<std::string> player;
  if (find.Step()) player = find.Text(0);
  // Tells a failed read from a sign-in nobody holds; a caller that passes null sees the same empty
  // answer for both.
  if (failed) *failed = find.Failed();
  find.Reset();  // a cached statement left mid-row would hold its read snapshot open
  return player;
}

std::optional<std::string> LoginOfPlayer(SqliteDb& db, const std::string& playerId,
                                         LoginProvider provider) {
  auto& find = db.Cached("SELECT external_id FROM logins WHERE player_id = ?1 AND kind = ?2 "
                         "ORDER BY external_id LIMIT 1");
  find.Bind(1, playerId).Bind(2, ProviderKey(provider));
  std::optional<std::string> id;
  if (find.Step()) id = find.Text(0);
  find.Reset();
  return id;
}

bool UpsertLogin(SqliteDb& db, LoginProvider provider, const std::string& externalId,
                 const std::string& playerId) {
  auto& link = db.Cached("INSERT INTO logins (kind, external_id, player_id) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT (kind, external_id) DO UPDATE SET "
                         "player_id = excluded.player_id");
  link.Bind(1, ProviderKey(provider)).Bind(2, externalId).Bind(3, playerId);
  return link.Run();
}

bool ReadPlayer(SqliteDb& db, const std::string& playerId, PlayerProfile& profile) {
  auto& select = db.Cached("SELECT display_name, avatar_url FROM players WHERE player_id = ?1");
  select.Bind(1, playerId);
  if (!select.Step()) return false;
  profile.playerId = playerId;
  profile.displayName = select.OptionalText(0);
  profile.avatarUrl = select.OptionalText(1);
  select.Reset();
  return true;
}

// ReadPlayer's answer is not looked at: an id with no row gives an account with that id and no
// name or picture.
AccountInfo AccountOf(SqliteDb& db, const std::string& playerId) {
  PlayerProfile profile;
  ReadPlayer(db, playerId, profile);
  return AccountInfo{playerId, profile.displayName, profile.avatarUrl,
                     LoginOfPlayer(db, playerId, LoginProvider::Facebook)};
}

std::optional<std::int64_t> ChangeCounter(SqliteDb& db) {
  auto& read = db.Cached("SELECT value FROM counters WHERE name = 'seq'");
  if (!read.Step()) return std::nullopt;
  std::int64_t value = read.Int(0);
  read.Reset();  // ends the read transaction now, not at the statement's next use
  return value;
}

std::optional<std::int64_t> TakeSequence(SqliteDb& db, std::int64_t count) {
  auto& take = db.Cached("UPDATE counters SET value = value + ?1 WHERE name = 'seq' RETURNING value");
  take.Bind(1, count);
  if (!take.Step()) return std::nullopt;
  std::int64_t end = take.Int(0);
  if (!take.Run()) return std::nullopt;
  // RETURNING gives the value after the update, so the count comes off again: 12 moved on by 3
  // returns 15, and the caller gets 12 and owns 13 to 15.
  return end - count;
}

}  // namespace ringshot::services::backend
