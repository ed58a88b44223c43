#pragma once
// Which picture addresses a player's avatar may name, and which a game downloads: a board shows
// every player's picture to everyone, so an address that points anywhere would have every client
// fetch it (an address inside the operator's network, a tracker). Pictures come from the server
// the game plays on, or from hosts the operator names.
#include <optional>
#include <string>
#include <vector>

namespace ringshot::services {

// The game's own picture folder: the game draws these pictures itself and never downloads them
// (.invalid resolves nowhere), so a player's avatar may always name one (the built-in default).
inline constexpr const char* kBuiltInPictureBase = "https://identity.ringshot.invalid/picture/";

struct HttpAddress {
  std::string scheme;     // "http" or "https"
  std::string authority;  // host[:port], lower case
  std::string rest;       // from the first '/', '?' or '#' on (may be empty)
};

// The parts of an http(s) address; nothing for anything else, or for an authority carrying a
// user name (which would hide the real host behind a trusted-looking one).
std::optional<HttpAddress> SplitHttpAddress(const std::string& url);

// "HOST" or "HOST:PORT" as an operator may list it; *error says what is wrong.
bool CheckPictureHost(const std::string& host, std::string* error);

// Whether `url` names a picture under `ownBase` (a picture folder, ending in '/', such as a
// server's "http://host:port/v1/static/avatars/"): one name under it and a query, nothing that
// leaves the folder.
bool UnderPictureBase(const std::string& url, const std::string& ownBase);

// The same picture on the server at `ownBase`, for an address of that server's picture folder
// on another address of its world: another instance, a port it served on before, or the name it
// gave itself (a server listening on 0.0.0.0 cannot know the name players reach it by). One name
// under the folder and a query, as UnderPictureBase; nothing for anything else.
std::optional<std::string> OnOwnServer(const std::string& url, const std::string& ownBase);

// Whether `url` is an http(s) address on one of `hosts` (case-insensitive; a listed host without
// a port matches only the scheme's own port).
bool OnListedHost(const std::string& url, const std::vector<std::string>& hosts);

}  // namespace ringshot::services
