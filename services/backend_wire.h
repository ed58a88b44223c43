#pragma once
// The game backend's requests, answers and errors as JSON, the way ringshot-server and its
// remote clients exchange them. Member names become keys as they are written in backend_types.h
// (camelCase); optional members are left out when empty.
//
// Decoding is strict about types: a key of the wrong type fails with the key's name in the
// reason, never with a default silently put in its place. Missing keys take the request's
// default, as an omitted field does in C++; unknown keys are ignored.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/backend_types.h"

namespace ringshot::services::wire {

using nlohmann::json;

// Errors: {"code": 1003, "name": "NotAuthenticated", "message": "...", "details": {f: [..]}}.
json Encode(const BackendError& error);
std::optional<BackendError> DecodeError(const json& j, std::string* reason);

// Requests.
json Encode(const DeviceLoginRequest& r);
json Encode(const FacebookLoginRequest& r);
json Encode(const LinkDeviceRequest& r);
json Encode(const UnlinkDeviceRequest& r);
json Encode(const LinkFacebookRequest& r);
json Encode(const AccountInfoRequest& r);
json Encode(const EndSessionRequest& r);
json Encode(const PlayerProfileRequest& r);
json Encode(const UpdateDisplayNameRequest& r);
json Encode(const UpdateAvatarUrlRequest& r);
json Encode(const UpdateStatisticsRequest& r);
json Encode(const LeaderboardRequest& r);
json Encode(const FriendLeaderboardRequest& r);
json Encode(const FriendsListRequest& r);
json Encode(const PlayerRankRequest& r);

// Results.
json Encode(const EmptyResult& r);
json Encode(const LoginResult& r);
json Encode(const LinkFacebookResult& r);
json Encode(const AccountInfo& r);
json Encode(const PlayerProfile& r);
json Encode(const UpdateDisplayNameResult& r);
json Encode(const LeaderboardResult& r);
json Encode(const FriendsListResult& r);
json Encode(const PlayerRankResult& r);

// Decode<T>(j, &reason): the value, or nothing with the reason set. Defined for every request
// and result type above.
template <class T>
std::optional<T> Decode(const json& j, std::string* reason);

// The name an operation goes by on the wire: "/v1/backend/<name>".
template <class Request>
const char* OperationName();

}  // namespace ringshot::services::wire
