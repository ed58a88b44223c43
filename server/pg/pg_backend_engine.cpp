/*
 * Gathers what CoreBackendEngine needs to run on PostgreSQL: a store opener, the configuration,
 * the verifier, the social graph and a source of random upper-case hex text. The constructor
 * passes its arguments through PgSetup to the base class and does nothing else; PgSetup itself
 * opens no connection, it only makes the opener that can.
 */
#include "server/pg/pg_backend_engine.h"

#include "platform/random_hex.h"
#include "server/pg/pg_backend_store.h"

namespace ringshot::server::pg {

namespace {
backend::CoreBackendEngine::Setup PgSetup(std::string url, services::BackendConfig config,
                                          std::shared_ptr<services::SocialTokenVerifier> verifier,
                                          std::shared_ptr<services::SocialGraph> graph) {
  backend::CoreBackendEngine::Setup setup;
  // The opener takes a copy of the configuration because the next line moves the original away.
  // Swapped, the opener would get a moved-from one.
  setup.opener = std::make_unique<PgBackendStoreOpener>(std::move(url), config);
  setup.config = std::move(config);
  setup.verifier = std::move(verifier);
  setup.graph = std::move(graph);
  setup.random = [](std::size_t bytes) {
    return platform::RandomHex(bytes, platform::HexDigits::Upper);
  };
  return setup;  // the sessions are the store's table
}
}  // namespace

PgBackendEngine::PgBackendEngine(std::string url, services::BackendConfig config,
                                 std::shared_ptr<services::SocialTokenVerifier> verifier,
                                 std::shared_ptr<services::SocialGraph> graph)
    : CoreBackendEngine(
          PgSetup(std::move(url), std::move(config), std::move(verifier), std::move(graph))) {}

}  // namespace ringshot::server::pg
