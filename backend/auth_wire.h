#pragma once
// The auth service's and the local identity provider's calls on the wire, written once for the
// game's remote forms and the server's routes (paths in backend/paths.h).
//
// Auth (the auth token as the bearer, but for signInAnonymously):
//   signInAnonymously: {}                                    -> {"user", "authToken"}
//   currentUser:       {}                                    -> {"user"}
//   updateProfile:     {"displayName"?, "photoUrl"?}         -> {"user"}
//   link:              {"provider", "accessToken"}           -> {"user"}
//   a user is {"userId", "displayName", "photoUrl", "isAnonymous", "providers": [...]}.
// Social (the access token in the body):
//   signIn:  {"name", "password"}                            -> {"userId", "name", "accessToken", "expiresAt"}
//   profile: {"accessToken", "userId"}                       -> {"userId", "name"}
//   picture: {"accessToken", "userId", "width", "height"}    -> {"url", "width", "height"}
//   share:   {"accessToken", "link": {"contentUrl", "contentTitle"?, "contentDescription"?,
//             "pictureUrl"?}}                                -> {"postId"}
// A decoder of a request gives nothing, with *why, on the first member missing or mistyped;
// a decoder of an answer reads what is there, leaving the rest empty.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/auth_types.h"
#include "backend/identity_store.h"

namespace ringshot::backend::auth_wire {

nlohmann::json EncodeUser(const AuthUser& user);
// Nothing when it is not a user (no user id, or a member of the wrong type).
std::optional<AuthUser> DecodeUser(const nlohmann::json& json);

nlohmann::json EncodeUserAnswer(const AuthUser& user);
nlohmann::json EncodeSignInAnswer(const AuthUser& user, const std::string& authToken);
// The "user" of an answer, when it holds one.
std::optional<AuthUser> DecodeUserAnswer(const nlohmann::json& body);
struct SignedIn {
  AuthUser user;
  std::string authToken;
};
// The user and a token that is not empty, or nothing.
std::optional<SignedIn> DecodeSignInAnswer(const nlohmann::json& body);

nlohmann::json EncodeProfile(const UserProfile& profile);
std::optional<UserProfile> DecodeProfile(const nlohmann::json& body, std::string* why);
nlohmann::json EncodeCredential(const AuthCredential& credential);
std::optional<AuthCredential> DecodeCredential(const nlohmann::json& body, std::string* why);

struct SocialSignInRequest {
  std::string name;
  std::string password;
};
struct SocialAccount {
  std::string userId;
  std::string name;
  std::string accessToken;
  std::int64_t expiresAt = 0;
};
struct SocialProfileRequest {
  std::string accessToken;
  std::string userId;
};
struct SocialProfile {
  std::string userId;
  std::string name;
};
struct SocialPictureRequest {
  std::string accessToken;
  std::string userId;
  int width = 0;
  int height = 0;
};
struct SocialPicture {
  std::string url;
  int width = 0;
  int height = 0;
};
struct SocialShareRequest {
  std::string accessToken;
  SharedLink link;
};

nlohmann::json Encode(const SocialSignInRequest& request);
nlohmann::json Encode(const SocialAccount& answer);
nlohmann::json Encode(const SocialProfileRequest& request);
nlohmann::json Encode(const SocialProfile& answer);
nlohmann::json Encode(const SocialPictureRequest& request);
nlohmann::json Encode(const SocialPicture& answer);
nlohmann::json Encode(const SocialShareRequest& request);
nlohmann::json EncodeShareAnswer(const std::string& postId);

std::optional<SocialSignInRequest> DecodeSignInRequest(const nlohmann::json& body,
                                                       std::string* why);
std::optional<SocialProfileRequest> DecodeProfileRequest(const nlohmann::json& body,
                                                         std::string* why);
// Width and height are whole numbers from 0 to 2^20.
std::optional<SocialPictureRequest> DecodePictureRequest(const nlohmann::json& body,
                                                         std::string* why);
std::optional<SocialShareRequest> DecodeShareRequest(const nlohmann::json& body, std::string* why);

SocialAccount DecodeAccount(const nlohmann::json& body);
SocialProfile DecodeSocialProfile(const nlohmann::json& body);
SocialPicture DecodePicture(const nlohmann::json& body);
std::string DecodeShareAnswer(const nlohmann::json& body);

}  // namespace ringshot::backend::auth_wire
