#pragma once
// What the game needs of a social SDK: initialise, log in with read permissions, the current
// access token, Graph queries, sharing a link, log out. Every answer arrives on the main thread
// (through the main-thread queue, in a later frame than the request), carrying its error text,
// a cancelled flag, the result dictionary and, for pictures, the decoded image.
//
// The SDK has no window of its own: a login waits for the game's login dialog to answer it
// (CompleteLogin with the name and password the player typed, or CancelLogin). A refused name
// or password keeps the login waiting, with the reason for the dialog to show.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/social/social_image.h"

namespace ringshot::platform {

enum class SocialAnswerKind { Login, Graph, Share };

struct SocialAnswer {
  SocialAnswerKind kind = SocialAnswerKind::Graph;
  std::string error;                                 // empty when the request succeeded
  bool cancelled = false;                            // the player closed the dialog
  nlohmann::json result = nlohmann::json::object();  // the result dictionary
  std::optional<SocialImage> texture;                // picture queries without redirect=false

  bool Ok() const { return error.empty() && !cancelled; }
  // "LoginResult", "GraphResult" or "ShareResult", for log lines about the answer.
  std::string TypeName() const;
};

using SocialCallback = std::function<void(const SocialAnswer&)>;

struct SocialAccessToken {
  std::string tokenString;
  std::string userId;
  std::int64_t expiresAt = 0;  // seconds since the epoch
  std::vector<std::string> permissions;
};

struct ShareLinkRequest {
  std::string contentUrl;
  std::string contentTitle;
  std::string contentDescription;
  std::string pictureUrl;
};

// The Graph queries the game sends, spelled once. The picture query puts the height before the
// width.
struct GraphQuery {
  static std::string Profile(const std::string& id) { return "/" + id; }
  static std::string Picture(const std::string& id, int width, int height);
  static std::string PictureUrl(const std::string& id, int width, int height) {
    return Picture(id, width, height) + "&redirect=false";
  }
};

class SocialSdk {
 public:
  virtual ~SocialSdk() = default;

  // `onInitComplete` runs on the main thread once the SDK is ready.
  virtual void Init(std::function<void()> onInitComplete) = 0;
  virtual bool IsInitialized() const = 0;
  virtual void ActivateApp() = 0;

  // Asks for a login; the answer waits for the login dialog. A login asked while one is
  // waiting answers the new request with an error.
  virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                        SocialCallback callback) = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual std::optional<SocialAccessToken> CurrentAccessToken() const = 0;

  // GET on the Graph: "/me", "/{id}", "/{id}/picture?type=square&height=H&width=W[&redirect=false]".
  virtual void GraphGet(const std::string& query, SocialCallback callback) = 0;
  virtual void ShareLink(const ShareLinkRequest& link, SocialCallback callback) = 0;
  virtual void LogOut() = 0;

  // The login dialog's side. A login is waiting for the player while LoginDialogWanted().
  virtual bool LoginDialogWanted() const = 0;
  // Log in as the social account of that name with its password (a new name makes the account
  // with it). Accepted, it answers the waiting login; refused, the login keeps waiting and
  // LoginDialogMessage says why.
  virtual void CompleteLogin(const std::string& socialName, const std::string& password) = 0;
  // While a CompleteLogin is being checked.
  virtual bool LoginDialogChecking() const = 0;
  // Why the last CompleteLogin of the waiting login was refused; empty when none was.
  virtual std::string LoginDialogMessage() const = 0;
  virtual void CancelLogin() = 0;
  // The names of the social accounts known here, for the dialog to offer.
  virtual void KnownAccounts(std::function<void(std::vector<std::string>)> callback) = 0;
};

}  // namespace ringshot::platform
