#pragma once
// Documents as JSON text: how the embedded store keeps them on disk and how the operator's
// command line reads and prints them. Integers stay integers and doubles stay doubles.
//
// Parsing text never recurses: nesting deeper than the limits allow, a key given twice in one
// object, or more fields than allowed fail with a clear reason instead of crashing or keeping
// one of the two values silently.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/document_limits.h"
#include "backend/value.h"

namespace ringshot::backend {

nlohmann::json ToJson(const Value& value);
nlohmann::json ToJson(const FieldMap& fields);

// Fails (with the reason in *error) on an integer outside the signed 64-bit range, or on
// nesting deeper than the default limit.
std::optional<Value> ValueFromJson(const nlohmann::json& json, std::string* error);
// Fails unless the JSON is an object.
std::optional<FieldMap> FieldMapFromJson(const nlohmann::json& json, std::string* error);
// Parses text; fails on bad JSON, anything but an object, a duplicate key, or a document past
// `limits` (depth and field count; the size is the store's to check on what it writes).
std::optional<FieldMap> FieldMapFromJsonText(std::string_view text, std::string* error,
                                             const DocumentLimits& limits = {});

// Why `fields` cannot be stored under `limits` (depth and field count); empty when it can.
// Looks no deeper than the limit, so it is safe on any value.
std::string CheckDocumentShape(const FieldMap& fields, const DocumentLimits& limits);

std::string ToJsonText(const FieldMap& fields);

// Parses JSON text, noting a key given twice in one object (nlohmann would silently keep the
// last): the value is discarded on a syntax error, and `duplicateKey` names the first repeat.
struct StrictJson {
  nlohmann::json value;  // is_discarded() when the text is not JSON
  std::string duplicateKey;
};
StrictJson ParseJsonNoDuplicates(std::string_view text);

}  // namespace ringshot::backend

// The client side and the older code name these through services::.
namespace ringshot::services {
using ::ringshot::backend::CheckDocumentShape;
using ::ringshot::backend::FieldMapFromJson;
using ::ringshot::backend::FieldMapFromJsonText;
using ::ringshot::backend::ParseJsonNoDuplicates;
using ::ringshot::backend::StrictJson;
using ::ringshot::backend::ToJson;
using ::ringshot::backend::ToJsonText;
using ::ringshot::backend::ValueFromJson;
}  // namespace ringshot::services
