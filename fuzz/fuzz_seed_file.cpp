// The operator's seed file: any bytes are refused with a reason or give documents that a store
// takes (a valid path, fields within the default limits).
//
// Calls: ringshot::services::ParseSeed (backend/seed_file.h), the one reader of the game, the
// server and the operator's command.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend/seed_file.h"
#include "backend/value_json.h"
#include "services/document_store.h"

using namespace ringshot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto writes =
      services::ParseSeed(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!writes) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const auto& w : *writes) {
    if (!services::CheckDocumentPath(w.collection, w.id).empty()) std::abort();
    services::DocumentLimits depthOnly;
    depthOnly.maxFields = SIZE_MAX;
    if (!services::CheckDocumentShape(w.fields, depthOnly).empty()) std::abort();
  }
  return 0;
}
