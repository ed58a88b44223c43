/*
 * Holds one process-wide service behind a mutex; fetching copies the shared pointer, so a caller's
 * service survives a later replacement or reset.
 */
#include "services/auth_service.h"

#include <mutex>

namespace ringshot::services {
namespace {
std::mutex g_defaultMutex;
std::shared_ptr<AuthService> g_default;
}  // namespace

std::shared_ptr<AuthService> AuthService::DefaultInstance() {
  std::lock_guard lock(g_defaultMutex);
  return g_default;
}

void AuthService::SetDefaultInstance(std::shared_ptr<AuthService> service) {
  std::lock_guard lock(g_defaultMutex);
  g_default = std::move(service);
}

}  // namespace ringshot::services
