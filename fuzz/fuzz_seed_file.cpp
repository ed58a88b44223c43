// The operator's seed file: any bytes are refused with a reason or give documents that a store
// takes (a valid path, fields within the default limits).
//
// Calls: ringshot::server::LoadSeedFile (server/seed_file.h); repoint at the one seed reader of
// services/ once there is one.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/seed_file.h"
#include "services/document_store.h"
#include "services/value_json.h"

using namespace ringshot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A folder of this process's own, removed when the fuzzer exits.
  static const struct Scratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("ringshot-fuzz-seed-" + std::to_string(getpid()));
    Scratch() { std::filesystem::create_directories(dir); }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } scratch;
  const auto& dir = scratch.dir;
  const auto file = dir / "seed.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<services::DocumentWriteRequest> writes;
  std::string error;
  if (!server::LoadSeedFile(file, writes, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const auto& w : writes) {
    if (!services::CheckDocumentPath(w.collection, w.id).empty()) std::abort();
    services::DocumentLimits depthOnly;
    depthOnly.maxFields = SIZE_MAX;
    if (!services::CheckDocumentShape(w.fields, depthOnly).empty()) std::abort();
  }
  return 0;
}
