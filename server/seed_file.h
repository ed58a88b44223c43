#pragma once
// The operator's seed file: the documents a new world starts with.
#include <filesystem>
#include <string>
#include <vector>

#include "services/document_engine.h"

namespace ringshot::server {

// The seed file's documents, as the game seeds its own new store: "file://./X" links are made
// absolute beside the seed file. False with the reason in *error on a file that cannot be read or
// is not {"COLLECTION": {"ID": {fields}}}.
bool LoadSeedFile(const std::filesystem::path& seedFile,
                  std::vector<services::DocumentWriteRequest>& writes, std::string* error);

}  // namespace ringshot::server
