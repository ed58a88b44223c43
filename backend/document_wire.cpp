/*
 * Turns document calls and read answers into JSON and back. The encoders build a body without
 * checking it, so a path should pass CheckSendablePath first. The decoders test a member's
 * presence and type before reading it; on a fault they return nothing and write the reason through
 * why, which must not be null.
 */
#include "backend/document_wire.h"

#include <utility>

namespace ringshot::backend::document_wire {

using nlohmann::json;

const char* WriteModeName(WriteMode mode) {
  switch (mode) {
    case WriteMode::Set: return "Set";
    case WriteMode::MergeAll: return "MergeAll";
    case WriteMode::Update: return "Update";
  }
  return "Set";
}

std::optional<WriteMode> WriteModeFromName(std::string_view name) {
  // Compares with WriteModeName's own spellings, case included, so both directions agree; a new
  // mode must join this list too.
  for (WriteMode mode : {WriteMode::Set, WriteMode::MergeAll, WriteMode::Update})
    if (name == WriteModeName(mode)) return mode;
  return std::nullopt;
}

std::string CheckSendablePath(const std::string& collection, const std::string& id) {
  if (std::string why = CheckDocumentPath(collection, id); !why.empty()) return why;
  // dump() throws on text that is not UTF-8; the trial output is thrown away.
  try {
    (void)json::array({collection, id}).dump();
  } catch (const json::exception&) {
    return "the collection name and document id must be UTF-8 text to reach the server";
  }
  return {};
}

json EncodePath(const std::string& collection, const std::string& id) {
  return {{"collection", collection}, {"id", id}};
}

json EncodeWrite(const std::string& collection, const std::string& id, const FieldMap& fields,
                 WriteMode mode) {
  return {{"collection", collection},
          {"id", id},
          {"mode", WriteModeName(mode)},
          {"fields", ToJson(fields)}};
}

std::optional<DocumentPath> DecodePath(const json& body, std::string* why) {
  DocumentPath p;
  for (auto [key, out] : {std::pair{"collection", &p.collection}, std::pair{"id", &p.id}}) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
      *why = std::string(key) + " must be a string";
      return std::nullopt;
    }
    *out = it->get<std::string>();
  }
  if (auto bad = CheckDocumentPath(p.collection, p.id); !bad.empty()) {
    *why = bad;
    return std::nullopt;
  }
  return p;
}

std::optional<WriteContent> DecodeWriteContent(const json& body, std::string* why) {
  WriteContent content;
  // An absent mode stays Set. A wrong one is refused, since falling back to Set would replace the
  // whole document.
  if (auto m = body.find("mode"); m != body.end()) {
    auto mode = m->is_string() ? WriteModeFromName(m->get<std::string>()) : std::nullopt;
    if (!mode) {
      *why = "mode must be \"Set\", \"MergeAll\" or \"Update\"";
      return std::nullopt;
    }
    content.mode = *mode;
  }
  auto f = body.find("fields");
  if (f == body.end() || !f->is_object()) {
    *why = "fields must be an object";
    return std::nullopt;
  }
  std::string reason;
  auto fields = FieldMapFromJson(*f, &reason);
  if (!fields) {
    *why = "fields: " + reason;
    return std::nullopt;
  }
  content.fields = std::move(*fields);
  return content;
}

// An absent document and an empty one both carry empty fields; only "exists" tells them apart.
json EncodeReadAnswer(const std::optional<FieldMap>& fields) {
  return {{"exists", fields.has_value()}, {"fields", fields ? ToJson(*fields) : json::object()}};
}

std::optional<ReadAnswer> DecodeReadAnswer(const json& body, std::string* why) {
  auto exists = body.find("exists");
  if (exists == body.end() || !exists->is_boolean()) {
    *why = "the server's answer has no \"exists\"";
    return std::nullopt;
  }
  // Any "fields" sent beside a false "exists" are ignored.
  if (!exists->get<bool>()) return ReadAnswer{};
  // This wording stands when the member is missing, as FieldMapFromJson is then never called.
  std::string reason = "there are no \"fields\"";
  std::optional<FieldMap> fields;
  if (auto f = body.find("fields"); f != body.end()) fields = FieldMapFromJson(*f, &reason);
  if (!fields) {
    *why = "the server's document could not be read (" + reason + ")";
    return std::nullopt;
  }
  return ReadAnswer{std::move(fields)};
}

}  // namespace ringshot::backend::document_wire
