/*
 * Opens the game's store, a SQLite file or a PostgreSQL database, and builds a World of identity,
 * documents, backend, auth and auth tokens on it. World::Open checks the address and hands over to
 * one of two openers. Both make the identity provider first, because the backend and auth engines
 * are given it, and write the seed last, through the document engine. The four parts with Ok() are
 * tested as soon as they are made; a failure fills *error and returns null, which drops the
 * half-built world. Once open, Healthy tests the store again on request.
 */
#include "server/world.h"

#include <sys/stat.h>

#include <iostream>
#include <vector>

#include "backend/backend_sessions.h"
#include "backend/document_types.h"
#include "backend/seed_file.h"
#include "backend/sqlite/sqlite_auth_engine.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "platform/random_hex.h"
#include "server/pg/pg_auth_engine.h"
#include "server/pg/pg_backend_engine.h"
#include "server/pg/pg_document_engine.h"
#include "server/pg/pg_identity_store.h"
#include "server/pg/pg_pool.h"
#include "server/pg/pg_sessions.h"

namespace ringshot::server {
namespace {

// The seed's documents; an absent default seed is an empty one. Read before the store is
// touched, so a bad file changes nothing.
bool LoadSeed(const WorldSettings& settings, services::SeedDocuments& seed, std::string* error) {
  // With no seed file set, seed stays as the caller passed it, and WriteMissing takes an empty one
  // as nothing to do.
  if (!settings.seedFile) return true;
  bool missing = false;
  auto read = services::ReadSeedFile(*settings.seedFile, error, &missing);
  if (read) {
    seed = std::move(*read);
    return true;
  }
  // A failed read is forgiven when the reader reports the file missing and the settings do not
  // require one. Other failures keep the reader's message in *error and stop the start.
  if (missing && !settings.seedRequired) {
    std::cerr << "ringshot-server: no cloud seed at " << settings.seedFile->string()
              << "; the store starts without it\n";
    // The failed read may have left a message, which must not go along with a successful return.
    error->clear();
    return true;
  }
  return false;
}

// Each seed document the store does not hold yet, all in one transaction.
bool WriteMissing(backend::DocumentEngine& engine, const services::SeedDocuments& seed,
                  std::string* error) {
  if (seed.empty()) return true;
  auto written = services::WriteMissingSeed(engine, seed, error);
  // This tests whether there is a count, not the count itself: 0 means the store already held
  // every document, which is a success.
  if (!written) return false;
  if (*written > 0) std::cerr << "ringshot-server: seeded " << *written << " document(s)\n";
  return true;
}

// The SQLite world's tokens. The session object gets the policy and a source of random hex, but no
// store path.
class MemoryAuthTokens : public AuthTokens {
 public:
  explicit MemoryAuthTokens(services::SessionPolicy policy)
      : m_sessions(std::move(policy), [](std::size_t bytes) {
          return platform::RandomHex(bytes, platform::HexDigits::Upper);
        }) {}
  // The error text is unnamed because m_sessions.Open here reports none; the caller's string stays
  // as it was.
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
    // The lookup returns more than the interface can carry, so just its playerId field is passed
    // on.
    return m_sessions.PlayerOf(token).playerId;
  }

 private:
  // Must stay declared before m_sessions: members are built in this order and destroyed in
  // reverse, and m_sessions is built from the pool.
  pg::PgPool m_pool;
  pg::PgSessions m_sessions;
};

// Every board's rank index is built now, from the whole store, so the first player asking for
// their place does not wait for it.
void WarmBoards(services::BackendEngine& backend, const services::BackendConfig& config) {
  // The rank itself is thrown away; the call is made for the work it causes. Both openers leave
  // config.statistics at its default, so those are the boards warmed.
  for (const auto& statistic : config.statistics) backend.PlayerRank(statistic.name, "");
}

// Declared ahead because World::Open calls both openers, while their bodies come after it.
std::unique_ptr<World> OpenSqlite(const WorldSettings& settings, const std::string& path,
                                  std::string* error);
std::unique_ptr<World> OpenPostgres(const WorldSettings& settings, std::string* error);

}  // namespace

// Checks the form of the address without opening anything; *error is written just when the answer
// is false.
bool CheckStoreUrl(const std::string& url, std::string* error) {
  if (pg::IsPostgresUrl(url)) {
    if (url.find("://") + 3 >= url.size()) {
      *error = "--store: a postgresql:// address names at least its database";
      return false;
    }
    return true;
  }
  // SqlitePathOf's message offers sqlite alone, so it is dropped here and replaced by one that
  // names both kinds of store.
  std::string why;
  if (SqlitePathOf(url, &why)) return true;
  auto colon = url.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  *error = scheme.empty() || scheme == "sqlite"
               ? "--store takes sqlite:PATH or postgresql://..."
               : "--store: the \"" + scheme +
                     "\" store is not supported; use sqlite:PATH or "
                     "postgresql://...";
  return false;
}

std::optional<std::string> SqlitePathOf(const std::string& url, std::string* error) {
  constexpr std::string_view kScheme = "sqlite:";
  // "sqlite:game.db" gives "game.db". A bare "sqlite:" is 7 characters, no longer than the scheme,
  // so it is refused for lack of a path.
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
  // The optional can be dereferenced unchecked: CheckStoreUrl accepted the address and it is not a
  // PostgreSQL one, so SqlitePathOf has already succeeded on it.
  return OpenSqlite(settings, *SqlitePathOf(settings.storeUrl, error), error);
}

bool World::Healthy() {
  // The file check comes first because an open SQLite connection can go on reading a file that was
  // deleted or replaced. The document read has to work, not to find anything.
  return StoreFileProblem().empty() && documents->Read("ringshot-server", "probe").Ok() &&
         backend->Ok();
}

std::string World::StoreFileProblem() const {
  // An empty answer means no problem. OpenPostgres never sets storeFile, so a PostgreSQL world
  // always passes here.
  if (storeFile.empty()) return {};
  struct stat now {};
  if (::stat(storeFile.c_str(), &now) != 0) return "the store file " + storeFile + " is gone";
  // Device and inode together identify a file, whatever its name. Ordinary writes keep both, while
  // another file moved to the same path differs.
  if (now.st_dev != storeDevice || now.st_ino != storeInode) {
    return "the store file " + storeFile + " was replaced while in use";
  }
  return {};
}

namespace {

std::unique_ptr<World> OpenSqlite(const WorldSettings& settings, const std::string& pathText,
                                  std::string* error) {
  const std::string* path = &pathText;
  // Every start writes the seed documents the store lacks (a first start cut short leaves a
  // file without them), and never changes one that is there.
  services::SeedDocuments seed;
  if (!LoadSeed(settings, seed, error)) return nullptr;

  auto world = std::make_unique<World>();
  services::IdentityProviderOptions identityOptions;
  identityOptions.pictureBaseUrl = settings.pictureBaseUrl;
  // The accounts may live in a file of their own; otherwise they share the store's file.
  const std::string identityPath = settings.identityFile ? settings.identityFile->string() : *path;
  // Shared, because the backend and auth engines below hold this same provider.
  world->identity = std::make_shared<services::IdentityProvider>(identityPath, identityOptions);
  if (!world->identity->Ok()) {
    *error = "cannot open the store " + identityPath + ": " + world->identity->OpenError();
    return nullptr;
  }
  backend::DocumentEngineSettings docSettings;
  docSettings.connections = settings.connections;
  world->documents = std::make_unique<backend::SqliteDocumentEngine>(*path, docSettings);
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
  // The file as opened: one deleted or replaced under the running server is a failed store.
  if (struct stat opened{}; ::stat(path->c_str(), &opened) == 0) {
    // Recorded after the probe write, when even a new store has its file. If stat fails, storeFile
    // stays empty and StoreFileProblem has nothing to compare.
    world->storeFile = *path;
    world->storeDevice = opened.st_dev;
    world->storeInode = opened.st_ino;
  }
  services::BackendConfig config;
  config.sessions.idleTimeout = settings.sessionIdleTimeout;
  config.sessions.maxAge = settings.sessionMaxAge;
  config.connections = settings.connections;
  world->backend = std::make_shared<services::SqliteBackendEngine>(*path, config, world->identity,
                                                                   world->identity);
  if (!world->backend->Ok()) {
    *error = "cannot open the store " + *path + ": " + world->backend->OpenError();
    return nullptr;
  }
  WarmBoards(*world->backend, config);
  world->auth = std::make_unique<backend::SqliteAuthEngine>(*path, world->identity);
  if (!world->auth->Ok()) {
    *error = "cannot open the store " + *path + ": " + world->auth->OpenError();
    return nullptr;
  }
  // The same two limits as the backend's sessions above, so both kinds of session expire by the
  // same settings.
  services::SessionPolicy tokens;
  tokens.idleTimeout = settings.sessionIdleTimeout;
  tokens.maxAge = settings.sessionMaxAge;
  world->authTokens = std::make_unique<MemoryAuthTokens>(tokens);

  // Left until every part has opened, so a start that fails earlier adds no seed documents.
  if (!WriteMissing(*world->documents, seed, error)) return nullptr;
  return world;
}

// A world on PostgreSQL. Error messages name the database only as "the PostgreSQL store": its
// address may hold a password.
std::unique_ptr<World> OpenPostgres(const WorldSettings& settings, std::string* error) {
  const std::string& url = settings.storeUrl;
  auto world = std::make_unique<World>();
  services::IdentityProviderOptions identityOptions;
  identityOptions.pictureBaseUrl = settings.pictureBaseUrl;
  // The accounts are kept in the same database; settings.identityFile plays no part here.
  world->identity =
      std::make_shared<services::IdentityProvider>(pg::MakePgIdentityStore(url), identityOptions);
  if (!world->identity->Ok()) {
    *error = "cannot open the PostgreSQL store: " + world->identity->OpenError();
    return nullptr;
  }
  std::error_code ec;
  // The error_code form does not throw: a path that cannot be examined counts as absent. This is a
  // notice to the operator, and the start goes on either way.
  if (!settings.oldIdentityFile.empty() && std::filesystem::exists(settings.oldIdentityFile, ec)) {
    std::cerr << "ringshot-server: " << settings.oldIdentityFile.string()
              << " holds social accounts from before they moved into the database; move them with "
                 "`ringshot-server migrate --from sqlite:"
              << settings.oldIdentityFile.string() << " --to <this store>` and remove the file\n";
  }
  pg::PgDocumentSettings docSettings;
  docSettings.connections = settings.connections;
  world->documents = std::make_unique<pg::PgDocumentEngine>(url, docSettings);
  if (!world->documents->Ok()) {
    *error = "cannot open the PostgreSQL store: " + world->documents->OpenError();
    return nullptr;
  }
  // Shows before anything relies on it that the database accepts writes. Healthy later reads this
  // same id.
  if (auto probe = world->documents->Delete("ringshot-server", "probe"); !probe.Ok()) {
    *error = "cannot write the PostgreSQL store: " + probe.error;
    return nullptr;
  }
  services::BackendConfig config;
  config.sessions.idleTimeout = settings.sessionIdleTimeout;
  config.sessions.maxAge = settings.sessionMaxAge;
  config.connections = settings.connections;
  world->backend =
      std::make_shared<pg::PgBackendEngine>(url, config, world->identity, world->identity);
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
  tokens.maxAge = settings.sessionMaxAge;
  world->authTokens = std::make_unique<PgAuthTokens>(url, tokens);

  // The database outlives any one instance: the seed goes in once, marked as done, so a document
  // the operator removed later is not brought back by the next start.
  if (settings.seedFile) {
    auto marked = world->documents->Read("ringshot-server", "seeded");
    if (!marked.Ok()) {
      *error = "cannot read the PostgreSQL store: " + marked.error;
      return nullptr;
    }
    // Ok() above says the read worked; absent fields say there is no mark yet. Its presence alone
    // counts, not the value stored in it.
    if (!marked.fields) {
      services::SeedDocuments seed;
      // An optional seed file that is missing also succeeds, as an empty seed, so the mark is
      // still written and later starts do not look for the file.
      if (!LoadSeed(settings, seed, error)) return nullptr;
      if (!WriteMissing(*world->documents, seed, error)) return nullptr;
      // The mark goes in after the documents. If the start is cut short between the two, the next
      // one finds no mark and repeats the seeding, skipping documents already there.
      services::FieldMap done;
      done["done"] = services::Value(true);
      if (auto mark =
              world->documents->Write("ringshot-server", "seeded", done, services::WriteMode::Set);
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
