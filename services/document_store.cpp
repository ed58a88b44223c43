/*
 * Holds the process-wide default store behind a mutex. Callers get their own shared reference,
 * null until one is installed, which outlives a later replacement.
 */
#include "services/document_store.h"

#include <mutex>

namespace ringshot::services {
namespace {
std::mutex g_defaultMutex;
std::shared_ptr<DocumentStore> g_default;
}  // namespace

std::shared_ptr<DocumentStore> DocumentStore::DefaultInstance() {
  std::lock_guard lock(g_defaultMutex);
  return g_default;
}

void DocumentStore::SetDefaultInstance(std::shared_ptr<DocumentStore> store) {
  std::lock_guard lock(g_defaultMutex);
  g_default = std::move(store);
}

}  // namespace ringshot::services
