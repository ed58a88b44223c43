/*
 * Assembles a complete set of services for the configured form, then optionally puts fault
 * wrappers around two of them. The remote set is built outward from one server session: the
 * offline sender comes first, because the store and backend wrappers both take it. The embedded
 * set is built around the identity provider, which the backend, identity and auth services all
 * share. Both paths fill the same Services struct and leave the other form's fields empty.
 */
#include "services/service_factory.h"

#include "backend/sqlite/identity_provider.h"
#include "backend/sqlite/sqlite_auth_engine.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "engine/log.h"
#include "services/embedded_auth_service.h"
#include "services/embedded_document_store.h"
#include "services/embedded_game_backend.h"
#include "services/embedded_identity_service.h"
#include "services/faulty_document_store.h"
#include "services/faulty_game_backend.h"
#include "services/offline_document_store.h"
#include "services/offline_game_backend.h"
#include "services/remote_auth_service.h"
#include "services/remote_document_store.h"
#include "services/remote_game_backend.h"
#include "services/remote_identity_service.h"

namespace ringshot::services {

Services ServiceFactory::Make(engine::MainThreadQueue& mainThread) const {
  Services made = Form() == ServiceForm::Remote ? MakeRemote(mainThread) : MakeEmbedded(mainThread);
  if (m_options.withFaults) {
    // Each wrapper must be built from the plain service before the field is replaced below. In the
    // remote form the wrapped object is already the offline one, so planned faults act outside the
    // journal.
    made.storeFaults = std::make_shared<FaultyDocumentStore>(made.store, mainThread);
    made.backendFaults = std::make_shared<FaultyGameBackend>(made.backend, mainThread);
    made.store = made.storeFaults;
    made.backend = made.backendFaults;
  }
  return made;
}

Services ServiceFactory::MakeRemote(engine::MainThreadQueue& mainThread) const {
  // One shared world: every cloud service is the game server's. The session the backend's
  // sign-in opens is the store's too.
  Services made;
  made.serverUrl = m_options.serverUrl;
  auto session = std::make_shared<ServerSession>(m_options.serverUrl);
  made.session = session;
  // Called once per service, five times in all. The remote form needs makeHttpClient to be set,
  // since calling an empty std::function throws.
  auto http = [this] { return m_options.makeHttpClient(); };
  auto kept = [this](const char* name) {
    // The empty path is tested first; joining it with a name would give a relative path in the
    // working directory.
    return m_options.dataDir.empty() ? std::filesystem::path() : m_options.dataDir / name;
  };
  // The journal keeps what the game does while the server cannot be reached, and sends it when
  // the server answers again.
  made.sync = std::make_shared<OfflineSync>(session, http(),
                                            std::make_unique<OfflineJournal>(
                                                kept(OfflineJournal::kFileName)));
  made.store = std::make_shared<OfflineDocumentStore>(
      std::make_shared<RemoteDocumentStore>(session, http(), mainThread), made.sync, mainThread);
  made.backend = std::make_shared<OfflineGameBackend>(
      std::make_shared<RemoteGameBackend>(session, http(), mainThread), made.sync, mainThread);
  made.identity =
      std::make_shared<RemoteIdentityService>(session, http(),
                                              kept(RemoteIdentityService::kNamesFileName));
  made.auth = std::make_shared<RemoteAuthService>(session, http(), &mainThread,
                                                  kept(RemoteAuthService::kStateFileName));
  return made;
}

Services ServiceFactory::MakeEmbedded(engine::MainThreadQueue& mainThread) const {
  Services made;
  auto file = [this](const char* name) {
    // With dataDir "save", the store's file is save/store.sqlite; with none, it is SQLite's
    // in-memory name.
    return m_options.dataDir.empty() ? std::string(":memory:")
                                     : (m_options.dataDir / name).string();
  };
  const std::string backendPath = file(ServiceOptions::kBackendFile);
  auto store =
      std::make_shared<EmbeddedDocumentStore>(file(ServiceOptions::kStoreFile), mainThread);
  // Taken while the concrete type is still at hand. The raw pointer owns nothing and is good only
  // while the embedded store lives.
  made.documentEngine = &store->Engine();
  made.store = store;
  // The local identity provider shares the backend's file and checks its social tokens; the
  // social SDK and the auth service reach it from their own sides.
  IdentityProviderOptions providerOptions;
  // An empty option leaves the provider's own default in place.
  if (!m_options.pictureBaseUrl.empty()) providerOptions.pictureBaseUrl = m_options.pictureBaseUrl;
  auto provider = std::make_shared<IdentityProvider>(backendPath, providerOptions);
  // A failed open is only logged; the remaining services are still built.
  if (!provider->Ok()) engine::Log::Error("ringshot: " + provider->OpenError());
  made.provider = provider;
  // The provider is passed twice, once to check social tokens and once as the friends graph.
  auto backendEngine =
      std::make_shared<SqliteBackendEngine>(backendPath, BackendConfig{}, provider, provider);
  made.backend = std::make_shared<EmbeddedGameBackend>(backendEngine, mainThread);
  made.identity = MakeEmbeddedIdentityService(provider);
  made.auth = std::make_shared<EmbeddedAuthService>(
      std::make_shared<ringshot::backend::SqliteAuthEngine>(backendPath, provider), &mainThread);
  return made;
}

}  // namespace ringshot::services
