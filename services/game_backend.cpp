/*
 * Keeps one process-wide backend behind a mutex; it is null until set, and a caller's shared
 * pointer keeps a replaced backend alive.
 */
#include "services/game_backend.h"

#include <mutex>

namespace ringshot::services {
namespace {
std::mutex g_defaultMutex;
std::shared_ptr<GameBackend> g_default;
}  // namespace

std::shared_ptr<GameBackend> GameBackend::DefaultInstance() {
  std::lock_guard lock(g_defaultMutex);
  return g_default;
}

void GameBackend::SetDefaultInstance(std::shared_ptr<GameBackend> backend) {
  std::lock_guard lock(g_defaultMutex);
  g_default = std::move(backend);
}

}  // namespace ringshot::services
