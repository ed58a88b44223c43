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

namespace ringshot::backend {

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

// The engine's methods that the operations of backend/operations.h run, each written once
// here as CALL(return type, name, (parameters)): BackendEngine declares them and
// CoreBackendEngine overrides them from this one list. A new call is one line.
#define RINGSHOT_BACKEND_CALLS(CALL)                                                             \
  CALL(BackendOutcome<SignIn>, LoginWithDevice, (const DeviceLoginRequest& request))             \
  CALL(BackendOutcome<SignIn>, LoginWithFacebook, (const FacebookLoginRequest& request))         \
  CALL(BackendOutcome<EmptyResult>, LinkDevice,                                                  \
       (const std::string& ticket, const LinkDeviceRequest& request))                            \
  CALL(BackendOutcome<EmptyResult>, UnlinkDevice,                                                \
       (const std::string& ticket, const UnlinkDeviceRequest& request))                          \
  CALL(BackendOutcome<LinkFacebookResult>, LinkFacebook,                                         \
       (const std::string& ticket, const LinkFacebookRequest& request))                          \
  CALL(BackendOutcome<AccountInfo>, GetAccountInfo, (const std::string& ticket))                 \
  CALL(BackendOutcome<PlayerProfile>, GetPlayerProfile, (const std::string& ticket))             \
  CALL(BackendOutcome<UpdateDisplayNameResult>, UpdateDisplayName,                               \
       (const std::string& ticket, const std::string& displayName))                              \
  CALL(BackendOutcome<EmptyResult>, UpdateAvatarUrl,                                             \
       (const std::string& ticket, const std::string& url))                                      \
  CALL(BackendOutcome<EmptyResult>, UpdatePlayerStatistics,                                      \
       (const std::string& ticket, const std::vector<StatisticUpdate>& updates))                 \
  CALL(BackendOutcome<LeaderboardResult>, GetLeaderboard,                                        \
       (const std::string& ticket, const LeaderboardRequest& request))                           \
  CALL(BackendOutcome<LeaderboardResult>, GetFriendLeaderboard,                                  \
       (const std::string& ticket, const LeaderboardRequest& request))                           \
  CALL(BackendOutcome<FriendsListResult>, GetFriendsList,                                        \
       (const std::string& ticket, const FriendsListRequest& request))                           \
  /* An empty player id in the request means the session's player. */                            \
  CALL(BackendOutcome<PlayerRankResult>, GetPlayerRank,                                          \
       (const std::string& ticket, const PlayerRankRequest& request))                            \
  /* The page around a player (an empty id: the session's), or the error GetPlayerRank gives. */ \
  CALL(BackendOutcome<LeaderboardResult>, GetLeaderboardAroundPlayer,                            \
       (const std::string& ticket, const LeaderboardAroundPlayerRequest& request))               \
  /* Ends a session; its ticket is refused from then on. */                                      \
  CALL(void, EndSession, (const std::string& ticket))

class BackendEngine {
 public:
  virtual ~BackendEngine() = default;

  // False (with the reason in OpenError) while the store cannot be opened.
  virtual bool Ok() = 0;
  virtual std::string OpenError() = 0;

  // The operations' methods (backend/operations.h names them), from the list above.
#define RINGSHOT_PURE_CALL(Return, Name, Parameters) virtual Return Name Parameters = 0;
  RINGSHOT_BACKEND_CALLS(RINGSHOT_PURE_CALL)
#undef RINGSHOT_PURE_CALL
  // The same as UpdatePlayerStatistics, answered once stored (on the store's writer thread), so
  // one client can have many in flight and they share commits. Checks that fail answer at once,
  // on the caller's thread.
  virtual void SubmitPlayerStatistics(const std::string& ticket,
                                      std::vector<StatisticUpdate> updates,
                                      StatisticsDone done) = 0;
  // The player a live ticket acts for (a use of the session, as any call is); nothing otherwise.
  virtual std::optional<std::string> SessionPlayer(const std::string& ticket) = 0;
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

}  // namespace ringshot::backend
