#pragma once
// Where each call of ringshot-server lives: the one table the game's remote forms send to and the
// server's router answers from. Every call is a JSON POST unless it says otherwise.
namespace ringshot::backend::paths {

// The game backend: the operation's name follows the prefix.
inline constexpr const char* kBackendPrefix = "/v1/backend/";

// The document store (a session ticket as the bearer).
inline constexpr const char* kDocumentsRead = "/v1/documents/read";
inline constexpr const char* kDocumentsWrite = "/v1/documents/write";
inline constexpr const char* kDocumentsDelete = "/v1/documents/delete";

// The auth service. Signing in anonymously opens an auth token; the others need it as the bearer.
inline constexpr const char* kAuthSignInAnonymously = "/v1/auth/signInAnonymously";
inline constexpr const char* kAuthCurrentUser = "/v1/auth/currentUser";
inline constexpr const char* kAuthUpdateProfile = "/v1/auth/updateProfile";
inline constexpr const char* kAuthLink = "/v1/auth/link";
inline constexpr const char* kAuthWithToken[] = {kAuthCurrentUser, kAuthUpdateProfile, kAuthLink};

// The local identity provider; its access tokens travel in the body.
inline constexpr const char* kSocialSignIn = "/v1/social/signIn";
inline constexpr const char* kSocialProfile = "/v1/social/profile";
inline constexpr const char* kSocialPicture = "/v1/social/picture";
inline constexpr const char* kSocialShare = "/v1/social/share";

// GET: an account's picture, the user id (percent-encoded) after the prefix.
inline constexpr const char* kAvatarPictures = "/v1/static/avatars/";

}  // namespace ringshot::backend::paths
