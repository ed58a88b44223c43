#include "server/seed_file.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "services/document_store.h"
#include "services/value_json.h"

namespace ringshot::server {

// The seed file's documents, as the game seeds its own new store: "file://./X" links are made
// absolute beside the seed file. Read before the store is touched, so a bad file changes nothing.
bool LoadSeedFile(const std::filesystem::path& seedFile,
                  std::vector<services::DocumentWriteRequest>& writes, std::string* error) {
  std::ifstream in(seedFile, std::ios::binary);
  if (!in) {
    *error = "cannot read the seed file " + seedFile.string();
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = services::ParseJsonNoDuplicates(text.str());
  nlohmann::json& json = parsed.value;
  const std::string& duplicate = parsed.duplicateKey;
  if (json.is_discarded() || !json.is_object()) {
    *error = seedFile.string() + " is not a JSON object of collections";
    return false;
  }
  if (!duplicate.empty()) {
    *error = seedFile.string() + ": duplicate key \"" + duplicate + "\"";
    return false;
  }
  std::error_code ec;
  std::string here = std::filesystem::absolute(seedFile.parent_path(), ec).lexically_normal().string();
  // Walked with a list of its own, not by recursion: a deeply nested file is refused by the
  // depth check further on instead of overflowing the stack here.
  std::vector<nlohmann::json*> todo{&json};
  while (!todo.empty()) {
    nlohmann::json& node = *todo.back();
    todo.pop_back();
    if (node.is_string()) {
      const std::string& s = node.get_ref<const std::string&>();
      if (s.rfind("file://./", 0) == 0) node = "file://" + here + "/" + s.substr(9);
    } else if (node.is_structured()) {
      for (auto& child : node) todo.push_back(&child);
    }
  }
  for (const auto& [collection, documents] : json.items()) {
    if (!documents.is_object()) {
      *error = seedFile.string() + ": collection \"" + collection + "\" must be an object";
      return false;
    }
    for (const auto& [id, fieldsJson] : documents.items()) {
      if (auto bad = services::CheckDocumentPath(collection, id); !bad.empty()) {
        *error = seedFile.string() + ": " + bad;
        return false;
      }
      std::string why;
      auto fields = services::FieldMapFromJson(fieldsJson, &why);
      if (!fields) {
        *error = seedFile.string() + ": " + collection + "/" + id + ": " + why;
        return false;
      }
      writes.push_back({collection, id, std::move(*fields), services::WriteMode::Set});
    }
  }
  return true;
}

}  // namespace ringshot::server
