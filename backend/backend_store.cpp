/*
 * Stateless helpers for the values stores keep (login keys, times, rank keys) and the shared
 * wording of storage failures.
 */
#include "backend/backend_store.h"

#include <chrono>

#include "backend/sha256.h"

namespace ringshot::backend {
namespace {
constexpr const char* kStorageFailed = "The backend storage failed: ";
}  // namespace

const char* ProviderKey(LoginProvider provider) {
  switch (provider) {
    case LoginProvider::Device: return "device";
    case LoginProvider::Facebook: return "facebook";
  }
  return "unknown";
}

// Equal ids give equal hex digests, so a sign-in can be found without the id itself.
std::string DeviceKey(const std::string& deviceId) { return Sha256::Hex(deviceId); }

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Smaller keys rank first: under Descending, 50 and 30 become -50 and -30, so 50 leads.
std::int64_t RankKey(services::SortOrder order, std::int64_t value) {
  return order == services::SortOrder::Descending ? -value : value;
}

services::BackendError StorageError(const std::string& detail) {
  return services::BackendError{services::BackendErrorCode::ServiceUnavailable,
                                kStorageFailed + detail,
                                {}};
}

// Adds the prefix itself, so detail must come without it.
StoreFailure::StoreFailure(const std::string& detail)
    : std::runtime_error(kStorageFailed + detail) {}

}  // namespace ringshot::backend
