#pragma once
// The game backend on PostgreSQL: the rules of backend::CoreBackendEngine over PgBackendStore, for
// server instances that share one world. Sessions live in the database (ticket digests only), so
// every instance accepts every other's tickets; ranks come from in-memory order-statistic indexes
// kept current across instances by the change feed.
#include <memory>
#include <string>

#include "backend/backend_config.h"
#include "backend/core_backend_engine.h"
#include "backend/social_token_verifier.h"

namespace ringshot::server::pg {

class PgBackendEngine : public backend::CoreBackendEngine {
 public:
  // `url`: a postgresql:// URL. The tables are made on first use. False from Ok() (with the reason
  // in OpenError) while the database cannot be reached; the next call tries again.
  PgBackendEngine(std::string url, services::BackendConfig config = {},
                  std::shared_ptr<services::SocialTokenVerifier> verifier = nullptr,
                  std::shared_ptr<services::SocialGraph> graph = nullptr);
};

}  // namespace ringshot::server::pg
