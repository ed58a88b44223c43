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

std::string CheckDocumentPath(const std::string& collection, const std::string& id) {
  if (collection.empty()) return "collection name must not be empty";
  if (collection.size() > kMaxDocumentIdBytes) return "collection name is too long";
  if (id.empty()) return "document id must not be empty";
  if (id.size() > kMaxDocumentIdBytes) return "document id is longer than 1500 bytes";
  return {};
}

}  // namespace ringshot::services
