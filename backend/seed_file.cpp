/*
 * Loads seed documents and puts the ones a store lacks into it. ReadSeedFile hands the file's
 * bytes to ParseSeed, which returns either the full list of writes or one error, never a partial
 * list. WriteMissingSeed then looks up the listed documents before it writes, so a failed read
 * leaves the store as it was. `error` must not be null, as failures are written through it.
 */
#include "backend/seed_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "backend/value_json.h"

namespace ringshot::services {

std::optional<SeedDocuments> ParseSeed(std::string_view text, std::string* error) {
  auto parsed = ParseJsonNoDuplicates(text);
  const nlohmann::json& json = parsed.value;
  if (json.is_discarded()) {
    *error = "not valid JSON";
    return std::nullopt;
  }
  if (!parsed.duplicateKey.empty()) {
    *error = "duplicate key \"" + parsed.duplicateKey + "\"";
    return std::nullopt;
  }
  if (!json.is_object()) {
    *error = "must be a JSON object of collections: {\"COLLECTION\": {\"ID\": {fields}}}";
    return std::nullopt;
  }
  SeedDocuments writes;
  // An empty object, or a collection without documents, is valid and adds nothing, so success can
  // be an empty list.
  for (const auto& [collection, documents] : json.items()) {
    if (!documents.is_object()) {
      *error = "collection \"" + collection + "\" must be an object";
      return std::nullopt;
    }
    for (const auto& [id, fieldsJson] : documents.items()) {
      if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) {
        *error = bad;
        return std::nullopt;
      }
      std::string why;
      auto fields = FieldMapFromJson(fieldsJson, &why);
      if (!fields) {
        *error = collection + "/" + id + ": " + why;
        return std::nullopt;
      }
      writes.push_back({collection, id, std::move(*fields), WriteMode::Set});
    }
  }
  return writes;
}

std::optional<SeedDocuments> ReadSeedFile(const std::filesystem::path& file, std::string* error,
                                          bool* missing) {
  std::error_code ec;
  // A missing file leaves ec clear. When the lookup itself fails, ec is set and the file counts as
  // unreadable rather than absent, so a caller that accepts a missing seed can tell the two apart.
  const bool absent = !std::filesystem::exists(file, ec) && !ec;
  if (missing) *missing = absent;
  std::ifstream in(file, std::ios::binary);
  if (absent || !in) {
    *error =
        absent ? "no seed file at " + file.string() : "cannot read the seed file " + file.string();
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  auto seed = ParseSeed(text.str(), &why);
  if (!seed) *error = file.string() + ": " + why;
  return seed;
}

std::optional<std::size_t> WriteMissingSeed(ringshot::backend::DocumentEngine& engine,
                                            const SeedDocuments& seed, std::string* error) {
  SeedDocuments writes;
  for (const auto& w : seed) {
    auto present = engine.Read(w.collection, w.id);
    if (!present.Ok()) {
      *error = "cannot read the store: " + present.error;
      return std::nullopt;
    }
    // A read that succeeds without fields means the document is not there. Of five seed documents
    // with three present, two are written and 2 is returned.
    if (!present.fields) writes.push_back(w);
  }
  if (writes.empty()) return 0;
  // Between the reads and this write only another seeding of the same file could add one of
  // these documents: the game and the server each seed under their data directory's lock.
  auto outcome = engine.WriteAll(writes);
  if (!outcome.Ok()) {
    *error = "seeding the store failed: " + outcome.error;
    return std::nullopt;
  }
  return writes.size();
}

}  // namespace ringshot::services
