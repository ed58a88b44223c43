#pragma once
// The auth service's users on PostgreSQL: the rules of CoreAuthEngine over a store that keeps
// its rows in the database. Social credentials are checked by the verifier the backend uses.
#include <cstddef>
#include <memory>
#include <string>

#include "backend/core_auth_engine.h"
#include "backend/social_token_verifier.h"

namespace ringshot::server::pg {

class PgAuthEngine : public backend::CoreAuthEngine {
 public:
  PgAuthEngine(std::string url, std::shared_ptr<services::SocialTokenVerifier> verifier,
               std::size_t connections = 2);
};

}  // namespace ringshot::server::pg
