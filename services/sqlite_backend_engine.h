#pragma once
// The game backend's storage and rules on one SQLite file (WAL): accounts with their sign-in
// methods (device ids, Facebook ids), display names, avatar URLs, one whole-number value per
// player per statistic, and leaderboards ranked through an index, so a top-100 stays cheap at
// millions of players. Synchronous and safe from any thread; the async client and a future
// server both sit on it. Several processes may read and write one file at once.
//
// Device ids are kept as SHA-256 digests: the file never holds a credential in the clear.
//
// Sessions: every sign-in opens a session and hands back its ticket; every later call names its
// ticket and acts for that session's player alone (see BackendSessions).
//
// Ranking: each statistic has a sort order (configured; "Trophies" descending, "FastShot"
// ascending); equal values rank by who reached them first. Only configured statistics are kept.
//
// The parts, one concern each: BackendAccounts (sign-in, links, names), StatisticWriter (group
// commit of updates), BackendLeaderboards (pages, friends, ranks), BackendRoster (operator).
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/backend_accounts.h"
#include "services/backend_engine.h"
#include "services/backend_config.h"
#include "services/backend_leaderboards.h"
#include "services/backend_roster.h"
#include "services/backend_sessions.h"
#include "services/backend_statistics.h"
#include "services/backend_types.h"
#include "backend/social_token_verifier.h"
#include "services/sqlite_pool.h"

namespace ringshot::services {

class SqliteBackendEngine : public BackendEngine {
 public:
  SqliteBackendEngine(std::string path, BackendConfig config = {},
                      std::shared_ptr<SocialTokenVerifier> verifier = nullptr,
                      std::shared_ptr<SocialGraph> graph = nullptr);
  ~SqliteBackendEngine() override;

  // False (with the reason in OpenError) while the file cannot be opened. A file locked by
  // another process is waited for as any lock; if it is still locked, the next call tries again.
  bool Ok() override;
  std::string OpenError() override;

  BackendOutcome<SignIn> LoginWithDevice(const DeviceLoginRequest& request) override;
  BackendOutcome<SignIn> LoginWithFacebook(const FacebookLoginRequest& request) override;

  BackendOutcome<EmptyResult> LinkDevice(const std::string& ticket,
                                         const LinkDeviceRequest& request) override;
  BackendOutcome<EmptyResult> UnlinkDevice(const std::string& ticket,
                                           const UnlinkDeviceRequest& request) override;
  BackendOutcome<LinkFacebookResult> LinkFacebook(const std::string& ticket,
                                                  const LinkFacebookRequest& request) override;
  BackendOutcome<AccountInfo> GetAccountInfo(const std::string& ticket) override;
  BackendOutcome<PlayerProfile> GetPlayerProfile(const std::string& ticket) override;
  BackendOutcome<UpdateDisplayNameResult> UpdateDisplayName(
      const std::string& ticket, const std::string& displayName) override;
  BackendOutcome<EmptyResult> UpdateAvatarUrl(const std::string& ticket,
                                              const std::string& url) override;
  BackendOutcome<EmptyResult> UpdatePlayerStatistics(
      const std::string& ticket, const std::vector<StatisticUpdate>& updates) override;
  // The same, answered on the writer's thread once stored, so one client can have many in
  // flight and they share commits. Checks that fail answer at once, on the caller's thread.
  void SubmitPlayerStatistics(const std::string& ticket, std::vector<StatisticUpdate> updates,
                              StatisticWriter::Done done) override;
  BackendOutcome<LeaderboardResult> GetLeaderboard(const std::string& ticket,
                                                   const LeaderboardRequest& request) override;
  BackendOutcome<LeaderboardResult> GetFriendLeaderboard(
      const std::string& ticket, const LeaderboardRequest& request) override;
  BackendOutcome<FriendsListResult> GetFriendsList(const std::string& ticket,
                                                   const FriendsListRequest& request) override;
  // An empty player id in the request means the session's player.
  BackendOutcome<PlayerRankResult> GetPlayerRank(const std::string& ticket,
                                                 const PlayerRankRequest& request) override;
  // The player a live ticket acts for (a use of the session, as any call is); nothing otherwise.
  std::optional<std::string> SessionPlayer(const std::string& ticket) override {
    return m_sessions.PlayerOf(ticket);
  }
  // Ends a session; its ticket is refused from then on.
  void EndSession(const std::string& ticket) override;
  std::size_t LiveSessions() const override { return m_sessions.Live(); }

  // Operator side: no session, read only (except the import).
  std::vector<PlayerSummary> ListPlayers() override;
  BackendOutcome<LeaderboardResult> Leaderboard(const LeaderboardRequest& request) override;
  BackendOutcome<PlayerRankResult> PlayerRank(const std::string& statistic,
                                              const std::string& playerId) override;
  // All players or none, in one transaction; existing ids are refused.
  BackendOutcome<EmptyResult> ImportPlayers(const std::vector<ImportedPlayer>& players) override;

 private:
  struct Parts;
  // The open parts, opening the file first when that has not succeeded yet; null on failure.
  Parts* Open();
  std::unique_ptr<Parts> TryOpen(std::string& error);
  void ApplySortOrders(SqliteDb& db);
  template <class T>
  std::optional<BackendOutcome<T>> Refuse(Parts*& parts, bool write);
  std::optional<BackendError> CheckTitle(const std::string& titleId) const;
  BackendOutcome<SignIn> WithSession(BackendOutcome<LoginResult> login);

  const std::string m_path;
  BackendConfig m_config;
  std::shared_ptr<SocialTokenVerifier> m_verifier;
  std::shared_ptr<SocialGraph> m_graph;
  BackendSessions m_sessions;

  std::mutex m_openMutex;
  std::string m_openError;
  std::unique_ptr<Parts> m_owned;
  std::atomic<Parts*> m_parts{nullptr};  // set once, when the file has opened
};

}  // namespace ringshot::services
