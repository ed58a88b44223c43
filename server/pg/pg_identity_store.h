#pragma once
// The local identity provider's store on a PostgreSQL world: its key, accounts and shares in the
// database every instance uses, so a social account and its password work on any of them.
#include <memory>
#include <string>

#include "backend/identity_store.h"

namespace ringshot::server::pg {

std::unique_ptr<backend::IdentityStore> MakePgIdentityStore(const std::string& url,
                                                            std::size_t connections = 2);

}  // namespace ringshot::server::pg
