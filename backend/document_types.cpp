/*
 * Checks a document's path, the collection name before the id, and returns the first fault's
 * wording; lengths count bytes, so 1500 passes and 1501 fails.
 */
#include "backend/document_types.h"

namespace ringshot::backend {

std::string CheckDocumentPath(const std::string& collection, const std::string& id) {
  if (collection.empty()) return "collection name must not be empty";
  if (collection.size() > kMaxDocumentIdBytes) return "collection name is too long";
  if (id.empty()) return "document id must not be empty";
  if (id.size() > kMaxDocumentIdBytes) return "document id is longer than 1500 bytes";
  return {};
}

}  // namespace ringshot::backend
