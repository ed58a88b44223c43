#pragma once
// The document store's calls on the wire, written once for the game's remote store and the
// server's routes (paths in backend/paths.h):
//   read:   {"collection", "id"}                     -> {"exists": bool, "fields": {...}}
//   write:  {"collection", "id", "mode", "fields"}   -> {}
//   delete: {"collection", "id"}                     -> {}
// "mode" is "Set", "MergeAll" or "Update" (absent: "Set"); fields are the value JSON of
// backend/value_json.h's ToJson.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/document_types.h"
#include "backend/value_json.h"

namespace ringshot::backend::document_wire {

const char* WriteModeName(WriteMode mode);
std::optional<WriteMode> WriteModeFromName(std::string_view name);

struct DocumentPath {
  std::string collection;
  std::string id;
};

// Why a path cannot be sent; empty when it can. Beyond CheckDocumentPath, the path travels as
// JSON text, so it must be UTF-8 (a replaced byte would name another document).
std::string CheckSendablePath(const std::string& collection, const std::string& id);

nlohmann::json EncodePath(const std::string& collection, const std::string& id);
nlohmann::json EncodeWrite(const std::string& collection, const std::string& id,
                           const FieldMap& fields, WriteMode mode);

// The path a body names: both members strings, and a path the store accepts. Nothing, with
// *why, otherwise.
std::optional<DocumentPath> DecodePath(const nlohmann::json& body, std::string* why);

struct WriteContent {
  WriteMode mode = WriteMode::Set;
  FieldMap fields;
};
// A write's mode and fields; nothing, with *why, when either is not one.
std::optional<WriteContent> DecodeWriteContent(const nlohmann::json& body, std::string* why);

// A read's answer: the document's fields, or nothing when it is absent.
nlohmann::json EncodeReadAnswer(const std::optional<FieldMap>& fields);
struct ReadAnswer {
  std::optional<FieldMap> fields;
};
std::optional<ReadAnswer> DecodeReadAnswer(const nlohmann::json& body, std::string* why);

}  // namespace ringshot::backend::document_wire
