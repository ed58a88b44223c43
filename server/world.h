#pragma once
// The shared world the server serves: the document store, the game backend, the auth service's
// users and the local identity provider, all on one store, as the embedded game keeps them.
// The routes reach the engines only through this struct, so another store can take their place.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "services/backend_sessions.h"
#include "services/identity_provider.h"
#include "services/sqlite_auth_engine.h"
#include "services/sqlite_backend_engine.h"
#include "services/sqlite_document_engine.h"

namespace ringshot::server {

struct WorldSettings {
  std::string storeUrl;                 // "sqlite:PATH"
  std::optional<std::filesystem::path> seedFile;  // applied when the store is new
  bool seedRequired = false;            // named by the operator: a missing file is an error
  std::string pictureBaseUrl;           // where avatars are served from
  std::chrono::seconds sessionIdleTimeout{86400};
  std::size_t connections = 4;          // parallel readers
};

struct World {
  std::shared_ptr<services::IdentityProvider> identity;
  std::unique_ptr<services::SqliteDocumentEngine> documents;
  std::shared_ptr<services::SqliteBackendEngine> backend;
  std::unique_ptr<services::SqliteAuthEngine> auth;
  // The auth service's tokens: random, kept as digests, ended when idle.
  std::unique_ptr<services::BackendSessions> authTokens;

  // Opens every engine on the store; nothing (with *error) when the store cannot be used.
  static std::unique_ptr<World> Open(const WorldSettings& settings, std::string* error);
  // Whether the store answers a read.
  bool Healthy();
};

// The path of a "sqlite:PATH" store address; nothing (with *error) for any other.
std::optional<std::string> SqlitePathOf(const std::string& url, std::string* error);

}  // namespace ringshot::server
