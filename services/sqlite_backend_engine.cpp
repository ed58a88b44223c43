#include "services/sqlite_backend_engine.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "services/account_rules.h"
#include "services/sha256.h"

namespace ringshot::services {
namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS players ("
    "  player_id TEXT PRIMARY KEY, display_name TEXT, avatar_url TEXT,"
    "  created_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS logins ("
    "  kind TEXT NOT NULL, external_id TEXT NOT NULL,"
    "  player_id TEXT NOT NULL REFERENCES players(player_id),"
    "  PRIMARY KEY (kind, external_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS logins_by_player ON logins(player_id, kind);"
    // rank_key is the value in rank order (negated for descending statistics); the index covers
    // every column a leaderboard page needs.
    "CREATE TABLE IF NOT EXISTS statistics ("
    "  name TEXT NOT NULL, player_id TEXT NOT NULL REFERENCES players(player_id),"
    "  value INTEGER NOT NULL, rank_key INTEGER NOT NULL, seq INTEGER NOT NULL,"
    "  PRIMARY KEY (name, player_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS statistics_rank ON statistics(name, rank_key, seq, value);"
    "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO counters (name, value) VALUES ('seq', 0);"
    "CREATE TABLE IF NOT EXISTS statistic_orders ("
    "  name TEXT PRIMARY KEY, descending INTEGER NOT NULL) WITHOUT ROWID;";

constexpr const char* kDevice = "device";
constexpr std::int64_t kSeqBlock = 1024;

// A device id signs its holder in, so the file keeps only its digest.
std::string DeviceKey(const std::string& deviceId) { return Sha256::Hex(deviceId); }
constexpr const char* kFacebook = "facebook";

template <class T>
BackendOutcome<T> Fail(BackendErrorCode code, std::string message,
                       std::map<std::string, std::vector<std::string>> details = {}) {
  BackendOutcome<T> out;
  out.error = BackendError{code, std::move(message), std::move(details)};
  return out;
}

template <class T>
BackendOutcome<T> Succeed(T value) {
  BackendOutcome<T> out;
  out.result = std::move(value);
  return out;
}

template <class T>
BackendOutcome<T> StorageFailure(SqliteDb& db) {
  return Fail<T>(BackendErrorCode::ServiceUnavailable, "The backend storage failed: " + db.LastError());
}

template <class T>
BackendOutcome<T> NotSignedIn() {
  return Fail<T>(BackendErrorCode::NotAuthenticated, "This call needs a signed-in player.");
}

std::string RandomHex(std::size_t bytes) {
  static std::mutex mutex;
  static std::random_device device;
  std::string out;
  std::lock_guard lock(mutex);
  while (out.size() < bytes * 2) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(device()));
    out += buf;
  }
  out.resize(bytes * 2);
  return out;
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::string> FindLogin(SqliteDb& db, const std::string& kind, const std::string& id,
                                     bool* failed) {
  SqliteDb::Statement find(db, "SELECT player_id FROM logins WHERE kind = ?1 AND external_id = ?2");
  find.Bind(1, kind).Bind(2, id);
  if (find.Step()) return find.Text(0);
  if (failed) *failed = find.Failed();
  return std::nullopt;
}

std::optional<std::string> LoginOfPlayer(SqliteDb& db, const std::string& playerId,
                                         const std::string& kind) {
  SqliteDb::Statement find(db, "SELECT external_id FROM logins WHERE player_id = ?1 AND kind = ?2 "
                               "ORDER BY external_id LIMIT 1");
  find.Bind(1, playerId).Bind(2, kind);
  if (find.Step()) return find.Text(0);
  return std::nullopt;
}

bool ReadPlayer(SqliteDb& db, const std::string& playerId, PlayerProfile& profile) {
  SqliteDb::Statement select(db, "SELECT display_name, avatar_url FROM players WHERE player_id = ?1");
  select.Bind(1, playerId);
  if (!select.Step()) return false;
  profile.playerId = playerId;
  profile.displayName = select.OptionalText(0);
  profile.avatarUrl = select.OptionalText(1);
  return true;
}

AccountInfo AccountOf(SqliteDb& db, const std::string& playerId) {
  PlayerProfile profile;
  ReadPlayer(db, playerId, profile);
  return AccountInfo{playerId, profile.displayName, profile.avatarUrl,
                     LoginOfPlayer(db, playerId, kFacebook)};
}

std::int64_t RankKey(SortOrder order, std::int64_t value) {
  return order == SortOrder::Descending ? -value : value;
}
}  // namespace

SqliteBackendEngine::SqliteBackendEngine(std::string path, BackendConfig config,
                                         std::shared_ptr<SocialTokenVerifier> verifier,
                                         std::shared_ptr<SocialGraph> graph)
    : m_config(std::move(config)),
      m_verifier(std::move(verifier)),
      m_graph(std::move(graph)),
      m_pool(std::move(path), m_config.connections, kSchema) {
  if (Ok()) ApplySortOrders();
}

SortOrder SqliteBackendEngine::OrderOf(const std::string& statistic) const {
  for (const auto& s : m_config.statistics) {
    if (s.name == statistic) return s.order;
  }
  return m_config.defaultOrder;
}

// A statistic whose configured order changed since the file was written gets its rank keys
// rebuilt once; otherwise nothing is touched.
void SqliteBackendEngine::ApplySortOrders() {
  auto db = m_pool.AcquireWriter();
  SqliteDb::Transaction tx(*db);
  for (const auto& s : m_config.statistics) {
    std::int64_t descending = s.order == SortOrder::Descending ? 1 : 0;
    SqliteDb::Statement known(*db, "SELECT descending FROM statistic_orders WHERE name = ?1");
    known.Bind(1, s.name);
    bool found = known.Step();
    if (found && known.Int(0) == descending) continue;
    SqliteDb::Statement rekey(*db, "UPDATE statistics SET rank_key = CASE WHEN ?2 THEN -value "
                                   "ELSE value END WHERE name = ?1");
    rekey.Bind(1, s.name).Bind(2, descending).Run();
    SqliteDb::Statement remember(*db, "INSERT INTO statistic_orders (name, descending) VALUES "
                                      "(?1, ?2) ON CONFLICT (name) DO UPDATE SET descending = ?2");
    remember.Bind(1, s.name).Bind(2, descending).Run();
  }
  tx.Commit();
}

std::optional<BackendError> SqliteBackendEngine::CheckTitle(const std::string& titleId) const {
  if (titleId.empty()) {
    return BackendError{BackendErrorCode::InvalidTitleId, "A title id is required.", {}};
  }
  if (!m_config.titleId.empty() && titleId != m_config.titleId) {
    return BackendError{BackendErrorCode::InvalidTitleId, "The title id is not known here.",
                        {{"titleId", {"unknown title"}}}};
  }
  return std::nullopt;
}

std::optional<std::string> SqliteBackendEngine::PlayerOf(const std::string& ticket) const {
  if (ticket.empty()) return std::nullopt;
  std::lock_guard lock(m_sessionMutex);
  auto it = m_sessions.find(ticket);
  if (it == m_sessions.end()) return std::nullopt;
  return it->second;
}

std::string SqliteBackendEngine::OpenSession(const std::string& playerId) {
  std::string ticket = RandomHex(32);
  std::lock_guard lock(m_sessionMutex);
  m_sessions.emplace(ticket, playerId);
  return ticket;
}

void SqliteBackendEngine::EndSession(const std::string& ticket) {
  std::lock_guard lock(m_sessionMutex);
  m_sessions.erase(ticket);
}

BackendOutcome<SignIn> SqliteBackendEngine::Login(const std::string& kind,
                                                  const std::string& externalId,
                                                  bool createAccount, const InfoRequest& info) {
  if (!Ok()) return Fail<SignIn>(BackendErrorCode::ServiceUnavailable, OpenError());
  auto db = m_pool.AcquireWriter();
  SignIn signIn;
  {
    // The lookup and the creation are one write transaction, so two first sign-ins of one
    // device racing each other end in one account.
    SqliteDb::Transaction tx(*db);
    if (!tx.Ok()) return StorageFailure<SignIn>(*db);
    bool failed = false;
    auto existing = FindLogin(*db, kind, externalId, &failed);
    if (failed) return StorageFailure<SignIn>(*db);
    if (existing) {
      signIn.result.playerId = *existing;
    } else if (!createAccount) {
      return Fail<SignIn>(BackendErrorCode::AccountNotFound,
                          "No account is linked to this sign-in; sign in with account creation.");
    } else {
      std::string playerId;
      for (int attempt = 0; attempt < 8 && playerId.empty(); ++attempt) {
        std::string candidate = RandomHex(8);
        SqliteDb::Statement insert(*db, "INSERT OR IGNORE INTO players (player_id, created_at) "
                                        "VALUES (?1, ?2)");
        insert.Bind(1, candidate).Bind(2, NowSeconds());
        if (!insert.Run()) return StorageFailure<SignIn>(*db);
        if (db->Changes() == 1) playerId = candidate;
      }
      if (playerId.empty()) return StorageFailure<SignIn>(*db);
      SqliteDb::Statement link(*db, "INSERT INTO logins (kind, external_id, player_id) "
                                    "VALUES (?1, ?2, ?3)");
      link.Bind(1, kind).Bind(2, externalId).Bind(3, playerId);
      if (!link.Run()) return StorageFailure<SignIn>(*db);
      signIn.result.playerId = playerId;
      signIn.result.newlyCreated = true;
    }
    if (!tx.Commit()) return StorageFailure<SignIn>(*db);
  }
  if (info.playerProfile) {
    PlayerProfile profile;
    ReadPlayer(*db, signIn.result.playerId, profile);
    signIn.result.profile = profile;
  }
  if (info.accountInfo) signIn.result.accountInfo = AccountOf(*db, signIn.result.playerId);
  signIn.sessionTicket = OpenSession(signIn.result.playerId);
  return Succeed(std::move(signIn));
}

BackendOutcome<SignIn> SqliteBackendEngine::LoginWithDevice(const DeviceLoginRequest& request) {
  if (auto bad = CheckTitle(request.titleId)) return {std::nullopt, *bad};
  if (auto bad = AccountRules::CheckDeviceId(request.deviceId); !bad.empty()) {
    return Fail<SignIn>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                        {{"deviceId", {bad}}});
  }
  return Login(kDevice, DeviceKey(request.deviceId), request.createAccount, request.info);
}

BackendOutcome<SignIn> SqliteBackendEngine::LoginWithFacebook(const FacebookLoginRequest& request) {
  if (auto bad = CheckTitle(request.titleId)) return {std::nullopt, *bad};
  if (request.accessToken.empty()) {
    return Fail<SignIn>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                        {{"accessToken", {"An access token is required."}}});
  }
  std::optional<SocialIdentity> who = m_verifier ? m_verifier->Verify(request.accessToken)
                                                 : std::nullopt;
  if (!who || who->facebookId.empty()) {
    return Fail<SignIn>(BackendErrorCode::InvalidSocialToken,
                        "The Facebook access token was not accepted.");
  }
  return Login(kFacebook, who->facebookId, request.createAccount, request.info);
}

BackendOutcome<EmptyResult> SqliteBackendEngine::LinkDevice(const std::string& ticket,
                                                            const LinkDeviceRequest& request) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<EmptyResult>();
  if (auto bad = AccountRules::CheckDeviceId(request.deviceId); !bad.empty()) {
    return Fail<EmptyResult>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                             {{"deviceId", {bad}}});
  }
  auto db = m_pool.AcquireWriter();
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return StorageFailure<EmptyResult>(*db);
  bool failed = false;
  auto owner = FindLogin(*db, kDevice, DeviceKey(request.deviceId), &failed);
  if (failed) return StorageFailure<EmptyResult>(*db);
  if (owner && *owner != *me && !request.forceLink) {
    return Fail<EmptyResult>(BackendErrorCode::LinkedAccountAlreadyClaimed,
                             "This device is already linked to another player.");
  }
  if (!owner || *owner != *me) {
    // With force, the device moves to this player.
    SqliteDb::Statement link(*db, "INSERT INTO logins (kind, external_id, player_id) VALUES "
                                  "(?1, ?2, ?3) ON CONFLICT (kind, external_id) DO UPDATE SET "
                                  "player_id = excluded.player_id");
    link.Bind(1, kDevice).Bind(2, DeviceKey(request.deviceId)).Bind(3, *me);
    if (!link.Run()) return StorageFailure<EmptyResult>(*db);
  }
  if (!tx.Commit()) return StorageFailure<EmptyResult>(*db);
  return Succeed(EmptyResult{});
}

BackendOutcome<EmptyResult> SqliteBackendEngine::UnlinkDevice(const std::string& ticket,
                                                              const UnlinkDeviceRequest& request) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<EmptyResult>();
  auto db = m_pool.AcquireWriter();
  SqliteDb::Statement unlink(*db, "DELETE FROM logins WHERE kind = ?1 AND external_id = ?2 AND "
                                  "player_id = ?3");
  unlink.Bind(1, kDevice).Bind(2, DeviceKey(request.deviceId)).Bind(3, *me);
  if (!unlink.Run()) return StorageFailure<EmptyResult>(*db);
  if (db->Changes() == 0) {
    return Fail<EmptyResult>(BackendErrorCode::NotLinked, "This device is not linked to the player.");
  }
  return Succeed(EmptyResult{});
}

BackendOutcome<LinkFacebookResult> SqliteBackendEngine::LinkFacebook(
    const std::string& ticket, const LinkFacebookRequest& request) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<LinkFacebookResult>();
  std::optional<SocialIdentity> who =
      m_verifier && !request.accessToken.empty() ? m_verifier->Verify(request.accessToken)
                                                 : std::nullopt;
  if (!who || who->facebookId.empty()) {
    return Fail<LinkFacebookResult>(BackendErrorCode::InvalidSocialToken,
                                    "The Facebook access token was not accepted.");
  }
  auto db = m_pool.AcquireWriter();
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return StorageFailure<LinkFacebookResult>(*db);
  bool failed = false;
  auto owner = FindLogin(*db, kFacebook, who->facebookId, &failed);
  if (failed) return StorageFailure<LinkFacebookResult>(*db);
  if (owner && *owner == *me) return Succeed(LinkFacebookResult{*me});
  if (owner && !request.forceLink) {
    return Fail<LinkFacebookResult>(BackendErrorCode::LinkedAccountAlreadyClaimed,
                                    "This Facebook account is already linked to another player.");
  }
  if (auto mine = LoginOfPlayer(*db, *me, kFacebook); mine && *mine != who->facebookId) {
    return Fail<LinkFacebookResult>(BackendErrorCode::AccountAlreadyLinked,
                                    "The player already has another Facebook account linked.");
  }
  SqliteDb::Statement link(*db, "INSERT INTO logins (kind, external_id, player_id) VALUES "
                                "(?1, ?2, ?3) ON CONFLICT (kind, external_id) DO UPDATE SET "
                                "player_id = excluded.player_id");
  link.Bind(1, kFacebook).Bind(2, who->facebookId).Bind(3, *me);
  if (!link.Run() || !tx.Commit()) return StorageFailure<LinkFacebookResult>(*db);
  return Succeed(LinkFacebookResult{*me});
}

BackendOutcome<AccountInfo> SqliteBackendEngine::GetAccountInfo(const std::string& ticket) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<AccountInfo>();
  auto db = m_pool.Acquire();
  return Succeed(AccountOf(*db, *me));
}

BackendOutcome<PlayerProfile> SqliteBackendEngine::GetPlayerProfile(const std::string& ticket) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<PlayerProfile>();
  auto db = m_pool.Acquire();
  PlayerProfile profile;
  if (!ReadPlayer(*db, *me, profile)) {
    return Fail<PlayerProfile>(BackendErrorCode::AccountNotFound, "The player does not exist.");
  }
  return Succeed(profile);
}

BackendOutcome<UpdateDisplayNameResult> SqliteBackendEngine::UpdateDisplayName(
    const std::string& ticket, const std::string& displayName) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<UpdateDisplayNameResult>();
  if (auto bad = AccountRules::CheckDisplayName(displayName); !bad.empty()) {
    return Fail<UpdateDisplayNameResult>(BackendErrorCode::InvalidDisplayName,
                                         "Invalid input parameters", {{"DisplayName", {bad}}});
  }
  auto db = m_pool.AcquireWriter();
  SqliteDb::Statement update(*db, "UPDATE players SET display_name = ?2 WHERE player_id = ?1");
  update.Bind(1, *me).Bind(2, displayName);
  if (!update.Run()) return StorageFailure<UpdateDisplayNameResult>(*db);
  PlayerProfile stored;
  ReadPlayer(*db, *me, stored);
  return Succeed(UpdateDisplayNameResult{stored.displayName.value_or("")});
}

BackendOutcome<EmptyResult> SqliteBackendEngine::UpdateAvatarUrl(const std::string& ticket,
                                                                 const std::string& url) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<EmptyResult>();
  if (auto bad = AccountRules::CheckAvatarUrl(url); !bad.empty()) {
    return Fail<EmptyResult>(BackendErrorCode::InvalidAvatarUrl, "Invalid input parameters",
                             {{"ImageUrl", {bad}}});
  }
  auto db = m_pool.AcquireWriter();
  SqliteDb::Statement update(*db, "UPDATE players SET avatar_url = ?2 WHERE player_id = ?1");
  update.Bind(1, *me).Bind(2, url);
  if (!update.Run()) return StorageFailure<EmptyResult>(*db);
  return Succeed(EmptyResult{});
}

BackendOutcome<EmptyResult> SqliteBackendEngine::UpdatePlayerStatistics(
    const std::string& ticket, const std::vector<StatisticUpdate>& updates) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<EmptyResult>();
  if (updates.empty()) {
    return Fail<EmptyResult>(BackendErrorCode::InvalidParams, "No statistic to update.");
  }
  for (const auto& u : updates) {
    if (auto bad = AccountRules::CheckStatisticName(u.statisticName); !bad.empty()) {
      return Fail<EmptyResult>(BackendErrorCode::InvalidStatistic, "Invalid input parameters",
                               {{"StatisticName", {bad}}});
    }
  }
  auto db = m_pool.AcquireWriter();
  // One update is one statement (its own transaction); a list is applied whole or not at all.
  std::optional<SqliteDb::Transaction> tx;
  if (updates.size() > 1) {
    tx.emplace(*db);
    if (!tx->Ok()) return StorageFailure<EmptyResult>(*db);
  }
  auto fail = [&] {
    // A reservation made inside a transaction that rolls back is handed out again later.
    if (tx) m_seqNext = m_seqEnd;
    return StorageFailure<EmptyResult>(*db);
  };
  for (const auto& u : updates) {
    auto seq = NextSeq(*db);
    if (!seq) return fail();
    // An unchanged value keeps its old sequence number, and so its place among equals.
    auto& upsert = db->Cached(
        "INSERT INTO statistics (name, player_id, value, rank_key, seq) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (name, player_id) DO UPDATE SET value = excluded.value, "
        "rank_key = excluded.rank_key, seq = excluded.seq WHERE statistics.value != excluded.value");
    upsert.Bind(1, u.statisticName).Bind(2, *me).Bind(3, std::int64_t{u.value})
        .Bind(4, RankKey(OrderOf(u.statisticName), u.value)).Bind(5, *seq);
    if (!upsert.Run()) return fail();
  }
  if (tx && !tx->Commit()) return fail();
  return Succeed(EmptyResult{});
}

// Sequence numbers are handed out from blocks reserved in the counters table, so a value change
// costs no extra write. Called only under the writer lease.
std::optional<std::int64_t> SqliteBackendEngine::NextSeq(SqliteDb& db) {
  if (m_seqNext >= m_seqEnd) {
    auto& reserve = db.Cached("UPDATE counters SET value = value + ?1 WHERE name = 'seq' RETURNING value");
    reserve.Bind(1, kSeqBlock);
    if (!reserve.Step()) return std::nullopt;
    m_seqEnd = reserve.Int(0);
    reserve.Run();
    m_seqNext = m_seqEnd - kSeqBlock;
  }
  return ++m_seqNext;
}

BackendOutcome<LeaderboardResult> SqliteBackendEngine::Board(
    const LeaderboardRequest& request, const std::vector<std::string>* onlyPlayers) {
  if (auto bad = AccountRules::CheckStatisticName(request.statisticName); !bad.empty()) {
    return Fail<LeaderboardResult>(BackendErrorCode::InvalidStatistic, "Invalid input parameters",
                                   {{"StatisticName", {bad}}});
  }
  if (request.startPosition < 0 || request.maxResultsCount < 0 || request.maxResultsCount > 100) {
    return Fail<LeaderboardResult>(
        BackendErrorCode::InvalidParams, "Invalid input parameters",
        {{"MaxResultsCount", {"The start position must be 0 or more and the count 0 to 100."}}});
  }
  if (!Ok()) return Fail<LeaderboardResult>(BackendErrorCode::ServiceUnavailable, OpenError());
  LeaderboardResult board;
  if (request.maxResultsCount == 0) return Succeed(std::move(board));

  auto db = m_pool.Acquire();
  std::string sql =
      "SELECT s.player_id, s.value, p.display_name, p.avatar_url FROM statistics s "
      "JOIN players p ON p.player_id = s.player_id WHERE s.name = ?1 ";
  if (onlyPlayers) sql += "AND s.player_id IN (SELECT value FROM json_each(?4)) ";
  sql += "ORDER BY s.rank_key, s.seq LIMIT ?2 OFFSET ?3";
  SqliteDb::Statement select(*db, sql.c_str());
  select.Bind(1, request.statisticName)
      .Bind(2, std::int64_t{request.maxResultsCount})
      .Bind(3, std::int64_t{request.startPosition});
  if (onlyPlayers) select.Bind(4, nlohmann::json(*onlyPlayers).dump());
  std::int32_t position = request.startPosition;
  while (select.Step()) {
    LeaderboardRow row;
    row.position = position++;
    row.playerId = select.Text(0);
    row.statValue = static_cast<std::int32_t>(select.Int(1));
    row.displayName = select.OptionalText(2);
    row.profile.playerId = row.playerId;
    if (request.profile.showDisplayName) row.profile.displayName = row.displayName;
    if (request.profile.showAvatarUrl) row.profile.avatarUrl = select.OptionalText(3);
    board.leaderboard.push_back(std::move(row));
  }
  if (select.Failed()) return StorageFailure<LeaderboardResult>(*db);
  return Succeed(std::move(board));
}

BackendOutcome<LeaderboardResult> SqliteBackendEngine::GetLeaderboard(
    const std::string& ticket, const LeaderboardRequest& request) {
  if (!PlayerOf(ticket)) return NotSignedIn<LeaderboardResult>();
  return Board(request, nullptr);
}

BackendOutcome<LeaderboardResult> SqliteBackendEngine::Leaderboard(const LeaderboardRequest& request) {
  return Board(request, nullptr);
}

std::vector<std::string> SqliteBackendEngine::FriendPlayerIds(SqliteDb& db,
                                                              const std::string& playerId,
                                                              std::vector<FriendInfo>* friends) {
  std::vector<std::string> ids;
  auto facebookId = LoginOfPlayer(db, playerId, kFacebook);
  if (!facebookId || !m_graph) return ids;
  for (const auto& friendFacebookId : m_graph->FriendsOf(*facebookId)) {
    auto friendId = FindLogin(db, kFacebook, friendFacebookId, nullptr);
    if (!friendId || *friendId == playerId) continue;
    ids.push_back(*friendId);
    if (friends) {
      PlayerProfile profile;
      ReadPlayer(db, *friendId, profile);
      friends->push_back(FriendInfo{*friendId, profile.displayName, friendFacebookId});
    }
  }
  return ids;
}

BackendOutcome<LeaderboardResult> SqliteBackendEngine::GetFriendLeaderboard(
    const std::string& ticket, const LeaderboardRequest& request) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<LeaderboardResult>();
  std::vector<std::string> players;
  if (request.includeFacebookFriends) {
    auto db = m_pool.Acquire();
    players = FriendPlayerIds(*db, *me, nullptr);
  }
  players.push_back(*me);  // the player's own row is on their friends' board
  return Board(request, &players);
}

BackendOutcome<FriendsListResult> SqliteBackendEngine::GetFriendsList(
    const std::string& ticket, const FriendsListRequest& request) {
  auto me = PlayerOf(ticket);
  if (!me) return NotSignedIn<FriendsListResult>();
  FriendsListResult result;
  if (request.includeFacebookFriends) {
    auto db = m_pool.Acquire();
    FriendPlayerIds(*db, *me, &result.friends);
  }
  return Succeed(std::move(result));
}

std::vector<PlayerSummary> SqliteBackendEngine::ListPlayers() {
  std::vector<PlayerSummary> players;
  if (!Ok()) return players;
  auto db = m_pool.Acquire();
  SqliteDb::Statement select(
      *db,
      "SELECT p.player_id, p.display_name, p.avatar_url, "
      "  (SELECT external_id FROM logins WHERE player_id = p.player_id AND kind = 'facebook' "
      "   ORDER BY external_id LIMIT 1), "
      "  (SELECT COUNT(*) FROM logins WHERE player_id = p.player_id AND kind = 'device') "
      "FROM players p ORDER BY p.created_at, p.player_id");
  while (select.Step()) {
    PlayerSummary p;
    p.playerId = select.Text(0);
    p.displayName = select.OptionalText(1);
    p.avatarUrl = select.OptionalText(2);
    p.facebookId = select.OptionalText(3);
    p.devices = select.Int(4);
    players.push_back(std::move(p));
  }
  SqliteDb::Statement stats(*db, "SELECT name, value FROM statistics WHERE player_id = ?1");
  for (auto& p : players) {
    stats.Reset();
    stats.Bind(1, p.playerId);
    while (stats.Step()) p.statistics[stats.Text(0)] = static_cast<std::int32_t>(stats.Int(1));
  }
  return players;
}

BackendOutcome<EmptyResult> SqliteBackendEngine::ImportPlayers(
    const std::vector<ImportedPlayer>& players) {
  if (!Ok()) return Fail<EmptyResult>(BackendErrorCode::ServiceUnavailable, OpenError());
  auto db = m_pool.AcquireWriter();
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return StorageFailure<EmptyResult>(*db);
  SqliteDb::Statement next(*db, "SELECT value FROM counters WHERE name = 'seq'");
  std::int64_t seq = next.Step() ? next.Int(0) : 0;
  SqliteDb::Statement player(*db, "INSERT INTO players (player_id, display_name, avatar_url, "
                                  "created_at) VALUES (?1, ?2, ?3, ?4)");
  SqliteDb::Statement stat(*db, "INSERT INTO statistics (name, player_id, value, rank_key, seq) "
                                "VALUES (?1, ?2, ?3, ?4, ?5)");
  const std::int64_t now = NowSeconds();
  for (const auto& p : players) {
    player.Reset();
    player.Bind(1, p.playerId).Bind(4, now);
    if (p.displayName) player.Bind(2, *p.displayName); else player.BindNull(2);
    if (p.avatarUrl) player.Bind(3, *p.avatarUrl); else player.BindNull(3);
    if (!player.Run()) return StorageFailure<EmptyResult>(*db);
    for (const auto& s : p.statistics) {
      stat.Reset();
      stat.Bind(1, s.statisticName).Bind(2, p.playerId).Bind(3, std::int64_t{s.value})
          .Bind(4, RankKey(OrderOf(s.statisticName), s.value)).Bind(5, ++seq);
      if (!stat.Run()) return StorageFailure<EmptyResult>(*db);
    }
  }
  SqliteDb::Statement store(*db, "UPDATE counters SET value = ?1 WHERE name = 'seq'");
  store.Bind(1, seq);
  if (!store.Run() || !tx.Commit()) return StorageFailure<EmptyResult>(*db);
  m_seqNext = m_seqEnd;  // later changes come after the imported ones
  return Succeed(EmptyResult{});
}

}  // namespace ringshot::services
