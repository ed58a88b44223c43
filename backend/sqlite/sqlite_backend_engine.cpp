/*
 * Assembles what CoreBackendEngine needs to run on a SQLite file: a store opener, in-memory
 * sessions, the configuration, the two optional social services and a source of random hex. The
 * constructor moves its arguments through SqliteSetup() into the base class and adds no behaviour
 * of its own.
 */
#include "backend/sqlite/sqlite_backend_engine.h"

#include "backend/sqlite/sqlite_backend_store.h"
#include "platform/random_hex.h"

namespace ringshot::backend {

namespace {
CoreBackendEngine::Setup SqliteSetup(std::string path, services::BackendConfig config,
                                     std::shared_ptr<services::SocialTokenVerifier> verifier,
                                     std::shared_ptr<services::SocialGraph> graph) {
  RandomHex random = [](std::size_t bytes) {
    return platform::RandomHex(bytes, platform::HexDigits::Upper);
  };
  CoreBackendEngine::Setup setup;
  // The opener and the sessions read config, and the sessions take random, so both are built
  // before config and random are moved into the setup.
  setup.opener = std::make_unique<SqliteBackendStoreOpener>(std::move(path), config.connections,
                                                            config.readOnly);
  setup.sessions = std::make_unique<services::BackendSessions>(config.sessions, random);
  setup.config = std::move(config);
  setup.verifier = std::move(verifier);
  setup.graph = std::move(graph);
  setup.random = std::move(random);
  return setup;
}
}  // namespace

SqliteBackendEngine::SqliteBackendEngine(std::string path, services::BackendConfig config,
                                         std::shared_ptr<services::SocialTokenVerifier> verifier,
                                         std::shared_ptr<services::SocialGraph> graph)
    : CoreBackendEngine(
          SqliteSetup(std::move(path), std::move(config), std::move(verifier), std::move(graph))) {}

}  // namespace ringshot::backend
