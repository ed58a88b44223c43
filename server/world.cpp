#include "server/world.h"

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/pg/pg_auth_engine.h"
#include "server/pg/pg_backend_engine.h"
#include "server/pg/pg_document_engine.h"
#include "server/pg/pg_pool.h"
#include "server/pg/pg_sessions.h"
#include "server/seed_file.h"
#include "services/backend_sessions.h"
#include "services/document_store.h"
#include "services/sqlite_auth_engine.h"
#include "services/sqlite_backend_engine.h"
#include "services/sqlite_document_engine.h"
#include "services/value_json.h"

namespace ringshot::server {
namespace {

using Writes = std::vector<services::DocumentWriteRequest>;


// Each seed document the store does not hold yet, all in one transaction.
bool WriteMissing(services::DocumentEngine& engine, const Writes& seed, std::string* error) {
  Writes writes;
  for (const auto& w : seed) {
    auto present = engine.Read(w.collection, w.id);
    if (!present.Ok()) {
      *error = present.error;
      return false;
    }
    if (!present.fields) writes.push_back(w);
  }
  if (writes.empty()) return true;
  auto outcome = engine.WriteAll(writes);
  if (!outcome.Ok()) {
    *error = "seeding the store failed: " + outcome.error;
    return false;
  }
  std::cerr << "ringshot-server: seeded " << writes.size() << " document(s)\n";
  return true;
}

class MemoryAuthTokens : public AuthTokens {
 public:
  explicit MemoryAuthTokens(services::SessionPolicy policy) : m_sessions(std::move(policy)) {}
  std::optional<std::string> Open(const std::string& userId, std::string*) override {
    return m_sessions.Open(userId);
  }
  std::optional<std::string> PlayerOf(const std::string& token) override {
    return m_sessions.PlayerOf(token);
  }

 private:
  services::BackendSessions m_sessions;
};

class PgAuthTokens : public AuthTokens {
 public:
  PgAuthTokens(const std::string& url, services::SessionPolicy policy)
      : m_pool(url, 2), m_sessions(m_pool, std::move(policy), "auth_tokens") {}
  std::optional<std::string> Open(const std::string& userId, std::string* error) override {
    return m_sessions.Open(userId, error);
  }
  std::optional<std::string> PlayerOf(const std::string& token) override {
    return m_sessions.PlayerOf(token).playerId;
  }

 private:
  pg::PgPool m_pool;
  pg::PgSessions m_sessions;
};

// Every board's rank index is built now, from the whole store, so the first player asking for
// their place does not wait for it.
void WarmBoards(services::BackendEngine& backend, const services::BackendConfig& config) {
  for (const auto& statistic : config.statistics) backend.PlayerRank(statistic.name, "");
}

std::unique_ptr<World> OpenSqlite(const WorldSettings& settings, const std::string& path,
                                  std::string* error);
std::unique_ptr<World> OpenPostgres(const WorldSettings& settings, std::string* error);

}  // namespace

bool CheckStoreUrl(const std::string& url, std::string* error) {
  if (pg::IsPostgresUrl(url)) {
    if (url.find("://") + 3 >= url.size()) {
      *error = "--store: a postgresql:// address names at least its database";
      return false;
    }
    return true;
  }
  std::string why;
  if (SqlitePathOf(url, &why)) return true;
  auto colon = url.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  *error = scheme.empty() || scheme == "sqlite"
               ? "--store takes sqlite:PATH or postgresql://..."
               : "--store: the \"" + scheme + "\" store is not supported; use sqlite:PATH or "
                 "postgresql://...";
  return false;
}

std::optional<std::string> SqlitePathOf(const std::string& url, std::string* error) {
  constexpr std::string_view kScheme = "sqlite:";
  if (url.rfind(kScheme, 0) == 0 && url.size() > kScheme.size()) return url.substr(kScheme.size());
  // The address may hold a password: name only its scheme.
  auto colon = url.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  *error = scheme.empty() || scheme == "sqlite"
               ? "--store takes sqlite:PATH"
               : "--store: the \"" + scheme + "\" store is not supported; use sqlite:PATH";
  return std::nullopt;
}

std::unique_ptr<World> World::Open(const WorldSettings& settings, std::string* error) {
  if (!CheckStoreUrl(settings.storeUrl, error)) return nullptr;
  if (pg::IsPostgresUrl(settings.storeUrl)) return OpenPostgres(settings, error);
  return OpenSqlite(settings, *SqlitePathOf(settings.storeUrl, error), error);
}

bool World::Healthy() {
  return documents->Read("ringshot-server", "probe").Ok() && backend->Ok();
}

namespace {

std::unique_ptr<World> OpenSqlite(const WorldSettings& settings, const std::string& pathText,
                                  std::string* error) {
  const std::string* path = &pathText;
  std::error_code ec;
  const bool fresh = !std::filesystem::exists(*path, ec);
  Writes seed;
  if (fresh && settings.seedFile) {
    if (!std::filesystem::exists(*settings.seedFile, ec) && !settings.seedRequired) {
      std::cerr << "ringshot-server: no cloud seed at " << settings.seedFile->string()
                << "; the store starts empty\n";
    } else if (!LoadSeedFile(*settings.seedFile, seed, error)) {
      return nullptr;
    }
  }

  auto world = std::make_unique<World>();
  services::IdentityProviderOptions identityOptions;
  identityOptions.pictureBaseUrl = settings.pictureBaseUrl;
  world->identity = std::make_shared<services::IdentityProvider>(*path, identityOptions);
  if (!world->identity->Ok()) {
    *error = "cannot open the store " + *path + ": " + world->identity->OpenError();
    return nullptr;
  }
  services::DocumentEngineSettings docSettings;
  docSettings.connections = settings.connections;
  world->documents = std::make_unique<services::SqliteDocumentEngine>(*path, docSettings);
  if (!world->documents->Ok()) {
    *error = "cannot open the store " + *path + ": " + world->documents->OpenError();
    return nullptr;
  }
  // A harmless write makes the documents' table, so reads on a store no document reached yet
  // find it, and shows at once whether the store can be written.
  if (auto probe = world->documents->Delete("ringshot-server", "probe"); !probe.Ok()) {
    *error = "cannot write the store " + *path + ": " + probe.error;
    return nullptr;
  }
  services::BackendConfig config;
  config.sessions.idleTimeout = settings.sessionIdleTimeout;
  config.connections = settings.connections;
  world->backend =
      std::make_shared<services::SqliteBackendEngine>(*path, config, world->identity, world->identity);
  if (!world->backend->Ok()) {
    *error = "cannot open the store " + *path + ": " + world->backend->OpenError();
    return nullptr;
  }
  WarmBoards(*world->backend, config);
  world->auth = std::make_unique<services::SqliteAuthEngine>(*path, world->identity);
  if (!world->auth->Ok()) {
    *error = "cannot open the store " + *path + ": " + world->auth->OpenError();
    return nullptr;
  }
  services::SessionPolicy tokens;
  tokens.idleTimeout = settings.sessionIdleTimeout;
  world->authTokens = std::make_unique<MemoryAuthTokens>(tokens);

  if (!seed.empty() && !WriteMissing(*world->documents, seed, error)) return nullptr;
  return world;
}

// A world on PostgreSQL. Error messages name the database only as "the PostgreSQL store": its
// address may hold a password.
std::unique_ptr<World> OpenPostgres(const WorldSettings& settings, std::string* error) {
  const std::string& url = settings.storeUrl;
  auto world = std::make_unique<World>();
  services::IdentityProviderOptions identityOptions;
  identityOptions.pictureBaseUrl = settings.pictureBaseUrl;
  const std::string identityFile = settings.identityFile.string();
  world->identity = std::make_shared<services::IdentityProvider>(identityFile, identityOptions);
  if (!world->identity->Ok()) {
    *error = "cannot open the identity store " + identityFile + ": " + world->identity->OpenError();
    return nullptr;
  }
  pg::PgDocumentSettings docSettings;
  docSettings.connections = settings.connections;
  world->documents = std::make_unique<pg::PgDocumentEngine>(url, docSettings);
  if (!world->documents->Ok()) {
    *error = "cannot open the PostgreSQL store: " + world->documents->OpenError();
    return nullptr;
  }
  if (auto probe = world->documents->Delete("ringshot-server", "probe"); !probe.Ok()) {
    *error = "cannot write the PostgreSQL store: " + probe.error;
    return nullptr;
  }
  services::BackendConfig config;
  config.sessions.idleTimeout = settings.sessionIdleTimeout;
  config.connections = settings.connections;
  world->backend = std::make_shared<pg::PgBackendEngine>(url, config, world->identity, world->identity);
  if (!world->backend->Ok()) {
    *error = "cannot open the PostgreSQL store: " + world->backend->OpenError();
    return nullptr;
  }
  WarmBoards(*world->backend, config);
  world->auth = std::make_unique<pg::PgAuthEngine>(url, world->identity);
  if (!world->auth->Ok()) {
    *error = "cannot open the PostgreSQL store: " + world->auth->OpenError();
    return nullptr;
  }
  services::SessionPolicy tokens;
  tokens.idleTimeout = settings.sessionIdleTimeout;
  world->authTokens = std::make_unique<PgAuthTokens>(url, tokens);

  // The database outlives any one instance: the seed goes in once, marked as done, so a document
  // the operator removed later is not brought back by the next start.
  if (settings.seedFile) {
    auto marked = world->documents->Read("ringshot-server", "seeded");
    if (!marked.Ok()) {
      *error = "cannot read the PostgreSQL store: " + marked.error;
      return nullptr;
    }
    if (!marked.fields) {
      Writes seed;
      std::error_code ec;
      if (!std::filesystem::exists(*settings.seedFile, ec) && !settings.seedRequired) {
        std::cerr << "ringshot-server: no cloud seed at " << settings.seedFile->string()
                  << "; the store starts empty\n";
      } else if (!LoadSeedFile(*settings.seedFile, seed, error)) {
        return nullptr;
      }
      if (!WriteMissing(*world->documents, seed, error)) return nullptr;
      services::FieldMap done;
      done["done"] = services::Value(true);
      if (auto mark = world->documents->Write("ringshot-server", "seeded", done, services::WriteMode::Set);
          !mark.Ok()) {
        *error = "cannot write the PostgreSQL store: " + mark.error;
        return nullptr;
      }
    }
  }
  return world;
}

}  // namespace

}  // namespace ringshot::server
