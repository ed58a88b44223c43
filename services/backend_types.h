#pragma once
// Requests, answers and errors of the game backend.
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
  InvalidStatistic = 1010,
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

struct DeviceLoginRequest {
  std::string titleId;  // empty: the client's title id setting
  std::string deviceId;
  bool createAccount = false;
  InfoRequest info;
};

struct FacebookLoginRequest {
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
  std::string deviceId;
  bool forceLink = false;
};

struct UnlinkDeviceRequest {
  std::string deviceId;
};

struct LinkFacebookRequest {
  std::string accessToken;
  bool forceLink = false;
};

struct LinkFacebookResult {
  std::string playerId;  // the player who made the call
};

struct UpdateDisplayNameResult {
  std::string displayName;  // as stored
};

struct StatisticUpdate {
  std::string statisticName;
  std::int32_t value = 0;
};

struct ProfileConstraints {
  bool showDisplayName = true;
  bool showAvatarUrl = true;
};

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

struct FriendsListRequest {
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

struct EmptyResult {};

enum class SortOrder { Descending, Ascending };

}  // namespace ringshot::services
