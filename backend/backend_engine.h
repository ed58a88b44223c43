#pragma once
// The game backend's rules and storage behind one interface, so the embedded client and the server
// run the same calls on whichever store holds the world (a SQLite file, PostgreSQL). Synchronous
// and safe from any thread; every call acts for the session its ticket names.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_types.h"

namespace ringshot::services {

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

// Answers a submitted statistic update once it is stored (or has failed).
using StatisticsDone = std::function<void(const BackendOutcome<EmptyResult>&)>;

class BackendEngine {
 public:
  virtual ~BackendEngine() = default;

  // False (with the reason in OpenError) while the store cannot be opened.
  virtual bool Ok() = 0;
  virtual std::string OpenError() = 0;

  virtual BackendOutcome<SignIn> LoginWithDevice(const DeviceLoginRequest& request) = 0;
  virtual BackendOutcome<SignIn> LoginWithFacebook(const FacebookLoginRequest& request) = 0;

  virtual BackendOutcome<EmptyResult> LinkDevice(const std::string& ticket,
                                                 const LinkDeviceRequest& request) = 0;
  virtual BackendOutcome<EmptyResult> UnlinkDevice(const std::string& ticket,
                                                   const UnlinkDeviceRequest& request) = 0;
  virtual BackendOutcome<LinkFacebookResult> LinkFacebook(const std::string& ticket,
                                                          const LinkFacebookRequest& request) = 0;
  virtual BackendOutcome<AccountInfo> GetAccountInfo(const std::string& ticket) = 0;
  virtual BackendOutcome<PlayerProfile> GetPlayerProfile(const std::string& ticket) = 0;
  virtual BackendOutcome<UpdateDisplayNameResult> UpdateDisplayName(
      const std::string& ticket, const std::string& displayName) = 0;
  virtual BackendOutcome<EmptyResult> UpdateAvatarUrl(const std::string& ticket,
                                                      const std::string& url) = 0;
  virtual BackendOutcome<EmptyResult> UpdatePlayerStatistics(
      const std::string& ticket, const std::vector<StatisticUpdate>& updates) = 0;
  // The same, answered once stored (on the store's writer thread), so one client can have many in
  // flight and they share commits. Checks that fail answer at once, on the caller's thread.
  virtual void SubmitPlayerStatistics(const std::string& ticket,
                                      std::vector<StatisticUpdate> updates,
                                      StatisticsDone done) = 0;
  virtual BackendOutcome<LeaderboardResult> GetLeaderboard(const std::string& ticket,
                                                           const LeaderboardRequest& request) = 0;
  virtual BackendOutcome<LeaderboardResult> GetFriendLeaderboard(
      const std::string& ticket, const LeaderboardRequest& request) = 0;
  virtual BackendOutcome<FriendsListResult> GetFriendsList(const std::string& ticket,
                                                           const FriendsListRequest& request) = 0;
  // An empty player id in the request means the session's player.
  virtual BackendOutcome<PlayerRankResult> GetPlayerRank(const std::string& ticket,
                                                         const PlayerRankRequest& request) = 0;
  // Ends a session; its ticket is refused from then on.
  // The player a live ticket acts for (a use of the session, as any call is); nothing otherwise.
  virtual std::optional<std::string> SessionPlayer(const std::string& ticket) = 0;
  virtual void EndSession(const std::string& ticket) = 0;
  virtual std::size_t LiveSessions() const = 0;
  // Moves whenever the boards may have changed by writes elsewhere (another server instance).
  virtual std::int64_t BoardsVersion() { return 0; }

  // Operator side: no session, read only (except the import).
  virtual std::vector<PlayerSummary> ListPlayers() = 0;
  virtual BackendOutcome<LeaderboardResult> Leaderboard(const LeaderboardRequest& request) = 0;
  virtual BackendOutcome<PlayerRankResult> PlayerRank(const std::string& statistic,
                                                      const std::string& playerId) = 0;
  // All players or none, in one transaction; existing ids are refused.
  virtual BackendOutcome<EmptyResult> ImportPlayers(const std::vector<ImportedPlayer>& players) = 0;
};

}  // namespace ringshot::services
