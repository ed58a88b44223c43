#pragma once
// The one place that makes the game's cloud services. The options pick the form: with a server
// address, the remote forms, which speak to ringshot-server over one shared session (the
// document store and the backend behind the offline journal); without
// one, the embedded forms on SQLite files in the data directory. Tests may ask for the fault
// forms around the document store and the game backend. Game code asks here and sees only the
// services' interfaces.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/main_thread_queue.h"
#include "platform/http/http_client.h"
#include "platform/social/social_identity_service.h"
#include "services/auth_service.h"
#include "services/document_store.h"
#include "services/game_backend.h"

namespace ringshot::backend {
class DocumentEngine;
}  // namespace ringshot::backend

namespace ringshot::services {

class FaultyDocumentStore;
class FaultyGameBackend;
class IdentityProvider;
class OfflineSync;
class ServerSession;

enum class ServiceForm {
  Embedded,  // SQLite files in the data directory (in memory without one)
  Remote,    // a game server's, over HTTP
};

struct ServiceOptions {
  // The game server's address as ServerSession::ParseBaseUrl gives it; empty: embedded.
  std::string serverUrl;
  // Embedded: where the SQLite files are; remote: where the signed-in user and the account
  // names are kept. Empty: in memory, nothing kept.
  std::filesystem::path dataDir;
  // Remote: a client for each service (each has its own worker, so one's slow call holds up no
  // other's).
  std::function<std::unique_ptr<platform::HttpClient>()> makeHttpClient;
  // Embedded: where the local identity provider's pictures are served.
  std::string pictureBaseUrl;
  // Tests: the document store and the game backend come in their fault forms.
  bool withFaults = false;

  static constexpr const char* kStoreFile = "store.sqlite";
  static constexpr const char* kBackendFile = "backend.sqlite";
};

// What the factory made. The interfaces are what the game uses; the rest is there for whoever
// assembles the game (the seed, the social SDK) and for tests.
struct Services {
  std::shared_ptr<DocumentStore> store;
  std::shared_ptr<GameBackend> backend;
  std::shared_ptr<AuthService> auth;
  // The social accounts (the social SDK's provider).
  std::shared_ptr<platform::SocialIdentityService> identity;
  // Embedded only: the store's engine (the operator's seed goes in there) and the local identity
  // provider, which checks the backend's social tokens.
  ringshot::backend::DocumentEngine* documentEngine = nullptr;  // the store's own
  std::shared_ptr<IdentityProvider> provider;
  // withFaults only: the same objects as store and backend, to plan their faults.
  std::shared_ptr<FaultyDocumentStore> storeFaults;
  std::shared_ptr<FaultyGameBackend> backendFaults;
  // Remote only: the server's address, and the offline journal's sender, which the store and
  // the backend are wrapped around (the game watches it for the offline mark).
  std::string serverUrl;
  std::shared_ptr<OfflineSync> sync;
  // Remote only: the one session every service signs in through (the run poster shares it).
  std::shared_ptr<ServerSession> session;
};

class ServiceFactory {
 public:
  explicit ServiceFactory(ServiceOptions options) : m_options(std::move(options)) {}
  ServiceForm Form() const {
    return m_options.serverUrl.empty() ? ServiceForm::Embedded : ServiceForm::Remote;
  }
  // The services; their answers come through `mainThread`, which must outlive them.
  Services Make(engine::MainThreadQueue& mainThread) const;

 private:
  Services MakeRemote(engine::MainThreadQueue& mainThread) const;
  Services MakeEmbedded(engine::MainThreadQueue& mainThread) const;
  ServiceOptions m_options;
};

}  // namespace ringshot::services
