#pragma once
// The shared world the server serves: the document store, the game backend, the auth service's
// users and the local identity provider, all on one store, as the embedded game keeps them.
// The routes reach the engines only through this struct, so another store can take their place.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backend/auth_engine.h"
#include "backend/backend_engine.h"
#include "backend/document_engine.h"
#include "backend/sqlite/identity_provider.h"

namespace ringshot::server {

struct WorldSettings {
  std::string storeUrl;  // "sqlite:PATH" or "postgresql://..."
  // On SQLite, a file of its own for the local identity provider (else the store's file). A
  // PostgreSQL world keeps the provider's key and accounts in the database, shared by every
  // instance.
  std::optional<std::filesystem::path> identityFile;
  // Where a PostgreSQL world's instances kept the provider before it moved into the database;
  // a start that finds it there says how to move its accounts.
  std::filesystem::path oldIdentityFile;
  // Its documents the store lacks are written at every start (on PostgreSQL, until the seed has
  // gone in once); none that is there is changed.
  std::optional<std::filesystem::path> seedFile;
  bool seedRequired = false;   // named by the operator: a missing file is an error
  std::string pictureBaseUrl;  // where avatars are served from
  std::chrono::seconds sessionIdleTimeout{86400};
  std::chrono::seconds sessionMaxAge{30 * 86400};  // however often used
  std::size_t connections = 4;                     // parallel readers
};

// The auth service's tokens: random, kept as digests, ended when idle. In memory on SQLite, in
// the database on PostgreSQL so every instance accepts every other's.
class AuthTokens {
 public:
  virtual ~AuthTokens() = default;
  // A new token for the user; nothing (with *error) when it could not be stored.
  virtual std::optional<std::string> Open(const std::string& userId, std::string* error) = 0;
  virtual std::optional<std::string> PlayerOf(const std::string& token) = 0;
};

struct World {
  std::shared_ptr<services::IdentityProvider> identity;
  std::unique_ptr<backend::DocumentEngine> documents;
  std::shared_ptr<services::BackendEngine> backend;
  std::unique_ptr<backend::AuthEngine> auth;
  std::unique_ptr<AuthTokens> authTokens;

  // Opens every engine on the store; nothing (with *error) when the store cannot be used.
  static std::unique_ptr<World> Open(const WorldSettings& settings, std::string* error);
  // Whether the store answers a read and its file is still the one opened.
  bool Healthy();
  // Why the SQLite store's file can no longer be used (deleted, or another file in its place);
  // empty while it can, and always on PostgreSQL. A stat, cheap enough for every health check.
  std::string StoreFileProblem() const;

  std::string storeFile;  // the SQLite file, empty on PostgreSQL
  unsigned long long storeDevice = 0, storeInode = 0;
};

// The path of a "sqlite:PATH" store address; nothing (with *error) for any other.
std::optional<std::string> SqlitePathOf(const std::string& url, std::string* error);
// Whether the store address is one the server can open (sqlite:PATH, postgresql://...); *error
// says why not, naming no part of the address that could hold a password.
bool CheckStoreUrl(const std::string& url, std::string* error);

}  // namespace ringshot::server
