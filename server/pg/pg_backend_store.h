#pragma once
// What the PostgreSQL backend's parts share: the sign-ins as stored, the change counter and its
// notification, and the small reads more than one part makes. Internal to the backend.
#include <cstdint>
#include <optional>
#include <string>

#include "server/pg/pg_pool.h"
#include "services/backend_store.h"

namespace ringshot::server::pg::store {

using services::backend::LoginProvider;

template <class T>
services::BackendOutcome<T> StorageFailure(const std::exception& error) {
  return services::backend::Fail<T>(services::BackendErrorCode::ServiceUnavailable,
                                    "The backend storage failed: " + Describe(error));
}

// Moves the change counter on by `count` inside the transaction and gives the value it had before:
// the caller owns the numbers after it, up to that plus `count`. The counter's row stays locked
// until the commit, so numbers commit in order across every instance.
std::int64_t TakeSequence(pqxx::work& tx, std::int64_t count);
// Tells every instance, at the commit, that the counter has reached `counter`.
void Announce(pqxx::work& tx, std::int64_t counter);

std::optional<std::string> FindLogin(pqxx::transaction_base& tx, LoginProvider provider,
                                     const std::string& externalId);
std::optional<std::string> LoginOfPlayer(pqxx::transaction_base& tx, const std::string& playerId,
                                         LoginProvider provider);
void UpsertLogin(pqxx::work& tx, LoginProvider provider, const std::string& externalId,
                 const std::string& playerId);
bool ReadPlayer(pqxx::transaction_base& tx, const std::string& playerId,
                services::PlayerProfile& profile);
services::AccountInfo AccountOf(pqxx::transaction_base& tx, const std::string& playerId);
// Serialises the writes that read a sign-in before they change it.
void LockLogin(pqxx::work& tx, LoginProvider provider, const std::string& externalId);

}  // namespace ringshot::server::pg::store
