#pragma once
// The operator's seed file, the documents a store starts with: one JSON object of collections,
// each an object of documents, each an object of fields:
//   {"Catalog": {"Items": {"Balls": {...}}}, "OurGame": {"Games": {...}}}
// One reader for the game, the server and `ringshot store seed`, so all three accept and refuse
// the same files. A key given twice in one object is refused (JSON parsers would keep one of the
// two silently). Text is kept as written: a "file://./X" link names X in the game's share folder
// and is resolved where it is used (platform::ShareDir::ResolveLink), never here.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/document_engine.h"

namespace ringshot::services {

using SeedDocuments =
    std::vector<ringshot::backend::DocumentWriteRequest>;  // by collection, then id; mode Set

// The documents of seed text; nothing, with the reason in *error, when the text is not JSON,
// repeats a key, is not an object of objects, names a collection or id the store refuses, or
// holds a document the store cannot keep.
std::optional<SeedDocuments> ParseSeed(std::string_view text, std::string* error);

// ParseSeed on a file's contents; *error begins with the file's name. `missing` (when given) is
// set when the file does not exist, so a caller may treat an absent default seed as empty.
std::optional<SeedDocuments> ReadSeedFile(const std::filesystem::path& file, std::string* error,
                                          bool* missing = nullptr);

// Writes, in one transaction, every seed document the store does not hold yet; one that is there
// is never changed. How many were written, or nothing (with *error) when the store failed.
std::optional<std::size_t> WriteMissingSeed(ringshot::backend::DocumentEngine& engine,
                                            const SeedDocuments& seed, std::string* error);

}  // namespace ringshot::services
