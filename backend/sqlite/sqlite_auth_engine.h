#pragma once
// The auth service's users on a SQLite file (the one the other services use): the rules of
// CoreAuthEngine over a store that keeps its rows in that file. Synchronous and safe from any
// thread (one connection, taken in turn).
#include <memory>
#include <string>

#include "backend/core_auth_engine.h"
#include "backend/social_token_verifier.h"

namespace ringshot::backend {

class SqliteAuthEngine : public CoreAuthEngine {
 public:
  SqliteAuthEngine(const std::string& path, std::shared_ptr<SocialTokenVerifier> verifier);
};

}  // namespace ringshot::backend
