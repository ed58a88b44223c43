#pragma once
// The game backend on one SQLite file: the rules of CoreBackendEngine over SqliteBackendStore,
// with the sessions in this process's memory (a restarted backend asks its players to sign in
// again). Synchronous and safe from any thread; the embedded client and the server both sit on it.
#include <memory>
#include <string>

#include "backend/backend_config.h"
#include "backend/core_backend_engine.h"
#include "backend/social_token_verifier.h"

namespace ringshot::backend {

class SqliteBackendEngine : public CoreBackendEngine {
 public:
  // False from Ok() (with the reason in OpenError) while the file cannot be opened. A file locked
  // by another process is waited for as any lock; if it is still locked, the next call tries again.
  SqliteBackendEngine(std::string path, services::BackendConfig config = {},
                      std::shared_ptr<services::SocialTokenVerifier> verifier = nullptr,
                      std::shared_ptr<services::SocialGraph> graph = nullptr);
};

}  // namespace ringshot::backend

namespace ringshot::services {
using ::ringshot::backend::SqliteBackendEngine;
}  // namespace ringshot::services
