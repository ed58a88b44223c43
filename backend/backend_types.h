#pragma once
// Requests, answers and errors of the game backend. Beside each type, RINGSHOT_WIRE lists the
// members that travel and so makes its wire form (backend/backend_wire.h); which request is which
// operation, and what it answers with, is backend/operations.h.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/wire_fields.h"

namespace ringshot::backend {

enum class BackendErrorCode : int {
  InvalidParams = 1000,
  InvalidTitleId = 1001,
  AccountNotFound = 1002,
  NotAuthenticated = 1003,  // no session, or a session that is not (or no longer) valid
  InvalidSocialToken = 1004,
  LinkedAccountAlreadyClaimed = 1005,  // the device or Facebook account belongs to another player
  AccountAlreadyLinked = 1006,         // the player already has another Facebook account linked
  NotLinked = 1007,                    // unlinking a device this player does not have
  InvalidDisplayName = 1008,
  InvalidAvatarUrl = 1009,
  InvalidStatistic = 1010,    // a malformed name, or one this backend does not keep
  NotRanked = 1011,           // the player has no value for the statistic
  WrongPassword = 1020,       // a social account's name with another password
  TooManyAttempts = 1021,     // too many failed sign-ins; wait before trying again
  ServiceUnavailable = 1100,  // storage failure or an injected fault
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
RINGSHOT_WIRE(EmptyResult);

struct PlayerProfile {
  std::string playerId;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
};
RINGSHOT_WIRE(PlayerProfile, playerId, displayName, avatarUrl);

struct AccountInfo {
  std::string playerId;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;  // this title's avatar URL
  std::optional<std::string> facebookId;
};
RINGSHOT_WIRE(AccountInfo, playerId, displayName, avatarUrl, facebookId);

// What a sign-in should bring back besides the player id.
struct InfoRequest {
  bool playerProfile = false;
  bool accountInfo = false;
};
RINGSHOT_WIRE(InfoRequest, playerProfile, accountInfo);

struct DeviceLoginRequest {
  std::string titleId;  // empty: the client's title id setting
  std::string deviceId;
  bool createAccount = false;
  InfoRequest info;
};
RINGSHOT_WIRE(DeviceLoginRequest, titleId, deviceId, createAccount, info);

struct FacebookLoginRequest {
  std::string titleId;
  std::string accessToken;
  bool createAccount = false;
  InfoRequest info;
};
RINGSHOT_WIRE(FacebookLoginRequest, titleId, accessToken, createAccount, info);

struct LoginResult {
  std::string playerId;
  bool newlyCreated = false;
  std::optional<PlayerProfile> profile;
  std::optional<AccountInfo> accountInfo;
};
RINGSHOT_WIRE(LoginResult, playerId, newlyCreated, profile, accountInfo);

struct LinkDeviceRequest {
  std::string deviceId;
  bool forceLink = false;
};
RINGSHOT_WIRE(LinkDeviceRequest, deviceId, forceLink);

struct UnlinkDeviceRequest {
  std::string deviceId;
};
RINGSHOT_WIRE(UnlinkDeviceRequest, deviceId);

struct LinkFacebookRequest {
  std::string accessToken;
  bool forceLink = false;
};
RINGSHOT_WIRE(LinkFacebookRequest, accessToken, forceLink);

struct LinkFacebookResult {
  std::string playerId;  // the player who made the call
};
RINGSHOT_WIRE(LinkFacebookResult, playerId);

struct UpdateDisplayNameResult {
  std::string displayName;  // as stored
};
RINGSHOT_WIRE(UpdateDisplayNameResult, displayName);

// Ends the caller's session: its ticket is refused from then on (log-out).
struct EndSessionRequest {};
RINGSHOT_WIRE(EndSessionRequest);

// The signed-in player's account info and profile.
struct AccountInfoRequest {};
RINGSHOT_WIRE(AccountInfoRequest);
struct PlayerProfileRequest {};
RINGSHOT_WIRE(PlayerProfileRequest);

struct UpdateDisplayNameRequest {
  std::string displayName;
};
RINGSHOT_WIRE(UpdateDisplayNameRequest, displayName);

struct UpdateAvatarUrlRequest {
  std::string imageUrl;
};
RINGSHOT_WIRE(UpdateAvatarUrlRequest, imageUrl);

struct StatisticUpdate {
  std::string statisticName;
  std::int32_t value = 0;
};
RINGSHOT_WIRE(StatisticUpdate, statisticName, value);

struct UpdateStatisticsRequest {
  std::vector<StatisticUpdate> statistics;
  // The recorded run whose end made the values (its file's text). A server that verifies runs
  // stores a run statistic only with a run that reproduces it; others ignore it.
  std::optional<std::string> run = std::nullopt;
};
RINGSHOT_WIRE(UpdateStatisticsRequest, statistics, run);

struct ProfileConstraints {
  bool showDisplayName = true;
  bool showAvatarUrl = true;
};
RINGSHOT_WIRE(ProfileConstraints, showDisplayName, showAvatarUrl);

struct LeaderboardRequest {
  LeaderboardRequest() = default;
  LeaderboardRequest(std::string statistic, std::int32_t start = 0, std::int32_t max = 10)
      : statisticName(std::move(statistic)), startPosition(start), maxResultsCount(max) {}

  std::string statisticName;
  std::int32_t startPosition = 0;
  std::int32_t maxResultsCount = 10;  // 0..100
  ProfileConstraints profile;
  bool includeFacebookFriends = true;  // friend leaderboard only
};
RINGSHOT_WIRE(LeaderboardRequest, statisticName, startPosition, maxResultsCount, profile,
              includeFacebookFriends);

struct LeaderboardRow {
  std::int32_t position = 0;  // counted from 0
  std::optional<std::string> displayName;
  std::string playerId;
  std::int32_t statValue = 0;
  PlayerProfile profile;  // fields as the request's constraints ask
};
RINGSHOT_WIRE(LeaderboardRow, position, displayName, playerId, statValue, profile);

struct LeaderboardResult {
  std::vector<LeaderboardRow> leaderboard;
};
RINGSHOT_WIRE(LeaderboardResult, leaderboard);

// The same page, over the player's friends and the player.
struct FriendLeaderboardRequest {
  LeaderboardRequest board;
};
RINGSHOT_WIRE_AS(FriendLeaderboardRequest, board);

struct FriendsListRequest {
  bool includeFacebookFriends = true;
};
RINGSHOT_WIRE(FriendsListRequest, includeFacebookFriends);

struct FriendInfo {
  std::string playerId;
  std::optional<std::string> displayName;
  std::string facebookId;
};
RINGSHOT_WIRE(FriendInfo, playerId, displayName, facebookId);

struct FriendsListResult {
  std::vector<FriendInfo> friends;
};
RINGSHOT_WIRE(FriendsListResult, friends);

struct PlayerRankResult {
  std::string playerId;
  std::int32_t position = 0;  // counted from 0, as on the leaderboard
  std::int32_t statValue = 0;
};
RINGSHOT_WIRE(PlayerRankResult, playerId, position, statValue);

// A player's place on one statistic's board; an empty player id asks for the signed-in player.
struct PlayerRankRequest {
  std::string statisticName;
  std::string playerId;
};
RINGSHOT_WIRE(PlayerRankRequest, statisticName, playerId);

// The page of one statistic's board around a player: up to maxResultsCount rows with the player
// in the middle (an even page has the extra row below), shifted to stay full at the top and the
// bottom of the board. An empty player id asks for the signed-in player.
struct LeaderboardAroundPlayerRequest {
  std::string statisticName;
  std::int32_t maxResultsCount = 10;  // 0..100
  std::string playerId;
  ProfileConstraints profile;
};
RINGSHOT_WIRE(LeaderboardAroundPlayerRequest, statisticName, maxResultsCount, playerId, profile);

enum class SortOrder { Descending, Ascending };

}  // namespace ringshot::backend

namespace ringshot::services {
// The game's side names these as its own.
using namespace ringshot::backend;
}  // namespace ringshot::services
