#pragma once
// What names a document and how a write treats the fields it is given: shared by the game's
// document store, the engines that keep documents and the wire between them.
#include <cstddef>
#include <string>

namespace ringshot::backend {

// Set replaces the whole document; MergeAll writes the given fields, merging nested maps key by
// key; Update replaces each named top-level field whole and needs the document to exist.
enum class WriteMode { Set, MergeAll, Update };

inline constexpr std::size_t kMaxDocumentIdBytes = 1500;

// Why an id or collection name cannot be used; empty when it can.
std::string CheckDocumentPath(const std::string& collection, const std::string& id);

}  // namespace ringshot::backend

namespace ringshot::services {
using ::ringshot::backend::CheckDocumentPath;
using ::ringshot::backend::kMaxDocumentIdBytes;
using ::ringshot::backend::WriteMode;
}  // namespace ringshot::services
