#pragma once
// The game backend's storage and rules on one SQLite file (WAL): accounts with their sign-in
// methods (device ids, Facebook ids), display names, avatar URLs, one whole-number value per
// player per statistic, and leaderboards ranked through an index, so a top-100 stays cheap at
// millions of players. Synchronous and safe from any thread; the async client and a future
// server both sit on it.
//
// Device ids are kept as SHA-256 digests: the file never holds a credential in the clear.
//
// Sessions: every sign-in opens a session and hands back its ticket; every later call names its
// ticket and acts for that session's player alone. Tickets live only in memory (never stored or
// logged); a restarted backend asks its players to sign in again.
//
// Ranking: each statistic has a sort order (configured; "Trophies" descending, "FastShot"
// ascending). Rows are kept with a rank key (the value, negated for descending statistics) and
// the sequence number of the moment the value last changed, so equal values keep the order in
// which they were reached. Repeated updates replace the value. Sequence numbers are reserved in
// blocks, so one process should write a backend file at a time (others may read it).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/backend_types.h"
#include "services/social_token_verifier.h"
#include "services/sqlite_pool.h"

namespace ringshot::services {

struct StatisticConfig {
  std::string name;
  SortOrder order = SortOrder::Descending;
};

struct BackendConfig {
  // When set, requests must carry exactly this title id; when empty, any non-empty one.
  std::string titleId;
  std::vector<StatisticConfig> statistics = {{"Trophies", SortOrder::Descending},
                                             {"FastShot", SortOrder::Ascending}};
  SortOrder defaultOrder = SortOrder::Descending;  // statistics not configured above
  std::size_t connections = 4;
};

template <class T>
struct BackendOutcome {
  std::optional<T> result;
  BackendError error;
  bool Ok() const { return result.has_value(); }
};

struct SignIn {
  LoginResult result;
  std::string sessionTicket;
};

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

class SqliteBackendEngine {
 public:
  SqliteBackendEngine(std::string path, BackendConfig config = {},
                      std::shared_ptr<SocialTokenVerifier> verifier = nullptr,
                      std::shared_ptr<SocialGraph> graph = nullptr);

  bool Ok() const { return m_pool.Ok(); }
  const std::string& OpenError() const { return m_pool.OpenError(); }
  SortOrder OrderOf(const std::string& statistic) const;

  BackendOutcome<SignIn> LoginWithDevice(const DeviceLoginRequest& request);
  BackendOutcome<SignIn> LoginWithFacebook(const FacebookLoginRequest& request);

  BackendOutcome<EmptyResult> LinkDevice(const std::string& ticket, const LinkDeviceRequest& request);
  BackendOutcome<EmptyResult> UnlinkDevice(const std::string& ticket,
                                           const UnlinkDeviceRequest& request);
  BackendOutcome<LinkFacebookResult> LinkFacebook(const std::string& ticket,
                                                  const LinkFacebookRequest& request);
  BackendOutcome<AccountInfo> GetAccountInfo(const std::string& ticket);
  BackendOutcome<PlayerProfile> GetPlayerProfile(const std::string& ticket);
  BackendOutcome<UpdateDisplayNameResult> UpdateDisplayName(const std::string& ticket,
                                                            const std::string& displayName);
  BackendOutcome<EmptyResult> UpdateAvatarUrl(const std::string& ticket, const std::string& url);
  BackendOutcome<EmptyResult> UpdatePlayerStatistics(const std::string& ticket,
                                                     const std::vector<StatisticUpdate>& updates);
  BackendOutcome<LeaderboardResult> GetLeaderboard(const std::string& ticket,
                                                   const LeaderboardRequest& request);
  BackendOutcome<LeaderboardResult> GetFriendLeaderboard(const std::string& ticket,
                                                         const LeaderboardRequest& request);
  BackendOutcome<FriendsListResult> GetFriendsList(const std::string& ticket,
                                                   const FriendsListRequest& request);
  // Ends a session; its ticket is refused from then on.
  void EndSession(const std::string& ticket);

  // Operator side: no session, read only (except the import).
  std::vector<PlayerSummary> ListPlayers();
  BackendOutcome<LeaderboardResult> Leaderboard(const LeaderboardRequest& request);
  // All players or none, in one transaction; existing ids are refused.
  BackendOutcome<EmptyResult> ImportPlayers(const std::vector<ImportedPlayer>& players);

 private:
  BackendOutcome<SignIn> Login(const std::string& kind, const std::string& externalId,
                               bool createAccount, const InfoRequest& info);
  std::optional<std::string> PlayerOf(const std::string& ticket) const;
  std::string OpenSession(const std::string& playerId);
  std::optional<BackendError> CheckTitle(const std::string& titleId) const;
  BackendOutcome<LeaderboardResult> Board(const LeaderboardRequest& request,
                                          const std::vector<std::string>* onlyPlayers);
  std::vector<std::string> FriendPlayerIds(SqliteDb& db, const std::string& playerId,
                                           std::vector<FriendInfo>* friends);
  void ApplySortOrders();
  std::optional<std::int64_t> NextSeq(SqliteDb& db);

  BackendConfig m_config;
  std::shared_ptr<SocialTokenVerifier> m_verifier;
  std::shared_ptr<SocialGraph> m_graph;
  SqlitePool m_pool;
  // The reserved block of sequence numbers; guarded by the pool's writer lease.
  std::int64_t m_seqNext = 0;
  std::int64_t m_seqEnd = 0;

  mutable std::mutex m_sessionMutex;
  std::unordered_map<std::string, std::string> m_sessions;  // ticket -> player id
};

}  // namespace ringshot::services
