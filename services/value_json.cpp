/*
 * Converts between field maps and JSON, in both directions and through nested maps and lists.
 * Writing recurses through the two ToJson overloads, and reading through ValueFromJson and
 * FieldMapFromJson. The first bad value stops a read: its reason goes into `error`, if given, and
 * nullopt passes up through every level, so no partial document comes out.
 */
#include "services/value_json.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace ringshot::services {

nlohmann::json ToJson(const Value& value) {
  switch (value.GetKind()) {
    case Value::Kind::Null:
      return nullptr;
    case Value::Kind::Bool:
      return value.AsBool();
    case Value::Kind::Int:
      return value.AsInt();
    case Value::Kind::Double:
      return value.AsDouble();
    case Value::Kind::String:
      return value.AsString();
    case Value::Kind::Map:
      return ToJson(value.AsMap());
    case Value::Kind::List: {
      // Made an array explicitly, because a default json value is null and an empty list would
      // then come back as Null.
      nlohmann::json list = nlohmann::json::array();
      for (const auto& item : value.AsList()) list.push_back(ToJson(item));
      return list;
    }
  }
  return nullptr;
}

nlohmann::json ToJson(const FieldMap& fields) {
  // Likewise an explicit object, so an empty map is written as {} and reads back as a map.
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : fields) object[name] = ToJson(value);
  return object;
}

std::optional<Value> ValueFromJson(const nlohmann::json& json, std::string* error) {
  switch (json.type()) {
    case nlohmann::json::value_t::null:
      return Value();
    case nlohmann::json::value_t::boolean:
      return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value(json.get<std::int64_t>());
    // The parser gives non-negative integers this type, so a plain 5 arrives here and not in the
    // signed case.
    case nlohmann::json::value_t::number_unsigned: {
      auto u = json.get<std::uint64_t>();
      // Value holds signed 64 bits: 9223372036854775807 passes, while 9223372036854775808 is
      // refused instead of wrapping to a negative number.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        if (error) *error = "integer " + std::to_string(u) + " is out of range";
        return std::nullopt;
      }
      return Value(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float:
      return Value(json.get<double>());
    case nlohmann::json::value_t::string:
      return Value(json.get<std::string>());
    case nlohmann::json::value_t::object: {
      auto map = FieldMapFromJson(json, error);
      if (!map) return std::nullopt;
      return Value(std::move(*map));
    }
    case nlohmann::json::value_t::array: {
      ValueList list;
      for (const auto& item : json) {
        auto v = ValueFromJson(item, error);
        if (!v) return std::nullopt;
        list.push_back(std::move(*v));
      }
      return Value(std::move(list));
    }
    // Catches the library's remaining types, binary and discarded, which have no matching Value
    // kind.
    default:
      if (error) *error = "unsupported JSON value";
      return std::nullopt;
  }
}

std::optional<FieldMap> FieldMapFromJson(const nlohmann::json& json, std::string* error) {
  if (!json.is_object()) {
    if (error) *error = "expected a JSON object";
    return std::nullopt;
  }
  FieldMap fields;
  for (const auto& [name, item] : json.items()) {
    auto v = ValueFromJson(item, error);
    if (!v) return std::nullopt;
    fields.emplace(name, std::move(*v));
  }
  return fields;
}

std::optional<FieldMap> FieldMapFromJsonText(const std::string& text, std::string* error) {
  // With exceptions off, bad text yields a discarded value, which must be tested before use.
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    if (error) *error = "not valid JSON";
    return std::nullopt;
  }
  return FieldMapFromJson(json, error);
}

// Invalid UTF-8 in a text is replaced rather than thrown on, so no stored string can fail a write.
std::string ToJsonText(const FieldMap& fields) {
  return ToJson(fields).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ringshot::services
