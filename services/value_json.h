#pragma once
// Documents as JSON text: how the embedded store keeps them on disk and how the operator's
// command line reads and prints them. Integers stay integers and doubles stay doubles.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "services/value.h"

namespace ringshot::services {

nlohmann::json ToJson(const Value& value);
nlohmann::json ToJson(const FieldMap& fields);

// Fails (with the reason in *error) on an integer outside the signed 64-bit range.
std::optional<Value> ValueFromJson(const nlohmann::json& json, std::string* error);
// Fails unless the JSON is an object.
std::optional<FieldMap> FieldMapFromJson(const nlohmann::json& json, std::string* error);
// Parses text; fails on bad JSON or anything but an object.
std::optional<FieldMap> FieldMapFromJsonText(const std::string& text, std::string* error);

std::string ToJsonText(const FieldMap& fields);

}  // namespace ringshot::services
