#pragma once
// Requests, answers and errors of the game backend. Each request names its answer type as
// `Result`, so an operation is written down once, as its request.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ringshot::services {

enum class BackendErrorCode : int {
  InvalidParams = 1000,
  InvalidTitleId = 1001,
  AccountNotFound = 1002,
  NotAuthenticated = 1003,        // no session, or a session that is not (or no longer) valid
  InvalidSocialToken = 1004,
  LinkedAccountAlreadyClaimed = 1005,  // the device or Facebook account belongs to another player
  AccountAlreadyLinked = 1006,    // the player already has another Facebook account linked
  NotLinked = 1007,               // unlinking a device this player does not have
  InvalidDisplayName = 1008,
  InvalidAvatarUrl = 1009,
  InvalidStatistic = 1010,        // a malformed name, or one this backend does not keep
  NotRanked = 1011,               // the player has no value for the statistic
  WrongPassword = 1020,           // a social account's name with another password
  TooManyAttempts = 1021,         // too many failed sign-ins; wait before trying again
  ServiceUnavailable = 1100,      // storage failure or an injected fault
  RequestCancelled = 1101,
};

struct BackendError {
  BackendErrorCode code = BackendErrorCode::ServiceUnavailable;
  std::string message;
  // Field name -> messages about that field.
  std::map<std::string, std::vector<std::string>> details;

  int Code() const { return static_cast<int>(code); }
  // One text: "<code name> (<number>): <message>" then "; <field>: <a> | <b>" per detail.
  std::string Report() const;
};

const char* BackendErrorName(BackendErrorCode code);

// What a backend operation ends in: its result, or else its error.
template <class T>
struct BackendOutcome {
  std::optional<T> result;
  BackendError error;
  bool Ok() const { return result.has_value(); }
};

struct EmptyResult {};

struct PlayerProfile {
  std::string playerId;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
};

struct AccountInfo {
  std::string playerId;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;  // this title's avatar URL
  std::optional<std::string> facebookId;
};

// What a sign-in should bring back besides the player id.
struct InfoRequest {
  bool playerProfile = false;
  bool accountInfo = false;
};

struct LoginResult;

struct DeviceLoginRequest {
  using Result = LoginResult;
  std::string titleId;  // empty: the client's title id setting
  std::string deviceId;
  bool createAccount = false;
  InfoRequest info;
};

struct FacebookLoginRequest {
  using Result = LoginResult;
  std::string titleId;
  std::string accessToken;
  bool createAccount = false;
  InfoRequest info;
};

struct LoginResult {
  std::string playerId;
  bool newlyCreated = false;
  std::optional<PlayerProfile> profile;
  std::optional<AccountInfo> accountInfo;
};

struct LinkDeviceRequest {
  using Result = EmptyResult;
  std::string deviceId;
  bool forceLink = false;
};

struct UnlinkDeviceRequest {
  using Result = EmptyResult;
  std::string deviceId;
};

struct LinkFacebookResult;

struct LinkFacebookRequest {
  using Result = LinkFacebookResult;
  std::string accessToken;
  bool forceLink = false;
};

struct LinkFacebookResult {
  std::string playerId;  // the player who made the call
};

struct UpdateDisplayNameResult {
  std::string displayName;  // as stored
};

// The signed-in player's account info and profile.
// Ends the caller's session: its ticket is refused from then on (log-out).
struct EndSessionRequest {
  using Result = EmptyResult;
};

struct AccountInfoRequest {
  using Result = AccountInfo;
};
struct PlayerProfileRequest {
  using Result = PlayerProfile;
};

struct UpdateDisplayNameRequest {
  using Result = UpdateDisplayNameResult;
  std::string displayName;
};

struct UpdateAvatarUrlRequest {
  using Result = EmptyResult;
  std::string imageUrl;
};

struct StatisticUpdate {
  std::string statisticName;
  std::int32_t value = 0;
};

struct UpdateStatisticsRequest {
  using Result = EmptyResult;
  std::vector<StatisticUpdate> statistics;
  // The recorded run whose end made the values (its file's text). A server that verifies runs
  // stores a run statistic only with a run that reproduces it; others ignore it.
  std::optional<std::string> run = std::nullopt;
};

struct ProfileConstraints {
  bool showDisplayName = true;
  bool showAvatarUrl = true;
};

struct LeaderboardResult;

struct LeaderboardRequest {
  using Result = LeaderboardResult;
  LeaderboardRequest() = default;
  LeaderboardRequest(std::string statistic, std::int32_t start = 0, std::int32_t max = 10)
      : statisticName(std::move(statistic)), startPosition(start), maxResultsCount(max) {}

  std::string statisticName;
  std::int32_t startPosition = 0;
  std::int32_t maxResultsCount = 10;  // 0..100
  ProfileConstraints profile;
  bool includeFacebookFriends = true;  // friend leaderboard only
};

struct LeaderboardRow {
  std::int32_t position = 0;  // counted from 0
  std::optional<std::string> displayName;
  std::string playerId;
  std::int32_t statValue = 0;
  PlayerProfile profile;  // fields as the request's constraints ask
};

struct LeaderboardResult {
  std::vector<LeaderboardRow> leaderboard;
};

// The same page, over the player's friends and the player.
struct FriendLeaderboardRequest {
  using Result = LeaderboardResult;
  LeaderboardRequest board;
};

struct FriendsListResult;

struct FriendsListRequest {
  using Result = FriendsListResult;
  bool includeFacebookFriends = true;
};

struct FriendInfo {
  std::string playerId;
  std::optional<std::string> displayName;
  std::string facebookId;
};

struct FriendsListResult {
  std::vector<FriendInfo> friends;
};

struct PlayerRankResult {
  std::string playerId;
  std::int32_t position = 0;  // counted from 0, as on the leaderboard
  std::int32_t statValue = 0;
};

// A player's place on one statistic's board; an empty player id asks for the signed-in player.
struct PlayerRankRequest {
  using Result = PlayerRankResult;
  std::string statisticName;
  std::string playerId;
};

enum class SortOrder { Descending, Ascending };

}  // namespace ringshot::services
