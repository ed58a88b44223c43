/*
 * Converts between documents and JSON, and checks the limits on nesting and field count. Text goes
 * through ValueBuilder, which applies the caller's limits while parsing; an already parsed tree
 * goes through a recursive pair of functions that checks depth against the default limits.
 * CheckDocumentShape applies the same counting to fields already in memory. In all three the
 * outermost container is level 1, so a change to how one counts has to be made in the others too.
 */
#include "backend/value_json.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace ringshot::backend {
namespace {
using Json = nlohmann::json;

std::string TooDeep(std::size_t depth) {
  return "nesting is deeper than " + std::to_string(depth) + " levels";
}
std::string TooManyFields(std::size_t fields) {
  return "more than " + std::to_string(fields) + " fields";
}

// Builds values straight from the parser's events on an explicit stack, so no input can make
// it recurse, and stops at the first event that breaks a rule.
class ValueBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit ValueBuilder(const DocumentLimits& limits)
      : m_maxDepth(limits.Depth()), m_maxFields(limits.maxFields) {}

  bool null() override { return Add(Value()); }
  bool boolean(bool b) override { return Add(Value(b)); }
  bool number_integer(number_integer_t i) override { return Add(Value(std::int64_t{i})); }
  // The parser reports non-negative integers here and negative ones through number_integer, so
  // only the upper bound needs a test: 9223372036854775807 is accepted and 9223372036854775808
  // refused.
  bool number_unsigned(number_unsigned_t u) override {
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Refuse("integer " + std::to_string(u) + " is out of range");
    }
    return Add(Value(static_cast<std::int64_t>(u)));
  }
  bool number_float(number_float_t d, const string_t&) override { return Add(Value(d)); }
  bool string(string_t& s) override { return Add(Value(std::move(s))); }
  bool binary(binary_t&) override { return Refuse("unsupported JSON value"); }

  bool start_object(std::size_t) override { return Open(Value(FieldMap{})); }
  bool key(string_t& name) override {
    Frame& top = m_stack.back();
    // The value of an earlier key is already in the map when the next key arrives, so looking
    // there finds repeats. The same name in another object does not clash.
    if (top.value.AsMap().count(name)) return Refuse("duplicate key \"" + name + "\"");
    top.key = std::move(name);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Value(ValueList{})); }
  bool end_array() override { return Close(); }

  // The parser calls this for malformed text. When a handler returns false it stops without coming
  // here, so the message set by Refuse survives.
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    m_error = "not valid JSON (at byte " + std::to_string(position) + ")";
    return false;
  }

  const std::string& Error() const { return m_error; }
  std::optional<Value>& Result() { return m_result; }

 private:
  struct Frame {
    Value value;
    std::string key;  // the name the next value of a map goes under
  };

  bool Refuse(std::string why) {
    m_error = std::move(why);
    return false;
  }
  bool Open(Value container) {
    // The stack holds the containers still open, so its size plus one is the level of the new one.
    // With a limit of 2, {"a":{}} passes and {"a":{"b":{}}} is refused at the innermost brace.
    if (m_stack.size() + 1 > m_maxDepth) return Refuse(TooDeep(m_maxDepth));
    m_stack.push_back({std::move(container), {}});
    return true;
  }
  bool Close() {
    // The container leaves the stack before Add runs, so that Add finds its parent on top, or an
    // empty stack if this was the outermost one.
    Value done = std::move(m_stack.back().value);
    m_stack.pop_back();
    return Add(std::move(done));
  }
  // A finished value goes into the container being built, or becomes the result. Every value
  // below the document counts as a field, a nested map as one besides its own fields.
  bool Add(Value value) {
    if (m_stack.empty()) {
      m_result = std::move(value);
      return true;
    }
    // A container is counted when it closes, after its contents, and list items count too.
    // {"a":{"b":1},"c":[2,3]} counts b, a, 2, 3 and c, which makes 5.
    if (++m_fields > m_maxFields) return Refuse(TooManyFields(m_maxFields));
    Frame& top = m_stack.back();
    if (top.value.IsMap()) {
      // emplace would keep an existing entry, but key has already refused a repeated name.
      top.value.MutableMap().emplace(std::move(top.key), std::move(value));
    } else {
      top.value.MutableList().push_back(std::move(value));
    }
    return true;
  }

  std::size_t m_maxDepth;
  std::size_t m_maxFields;
  std::size_t m_fields = 0;
  std::vector<Frame> m_stack;
  std::optional<Value> m_result;
  std::string m_error;
};

// Declared ahead because the object and value conversions call each other.
std::optional<Value> ValueFromJsonAt(const Json& json, std::string* error, std::size_t depth,
                                     std::size_t maxDepth);

std::optional<FieldMap> FieldMapFromJsonAt(const Json& json, std::string* error, std::size_t depth,
                                           std::size_t maxDepth) {
  if (!json.is_object()) {
    if (error) *error = "expected a JSON object";
    return std::nullopt;
  }
  // Tested before going into the children, so the recursion stops one level past maxDepth however
  // deep the tree is.
  if (depth > maxDepth) {
    if (error) *error = TooDeep(maxDepth);
    return std::nullopt;
  }
  FieldMap fields;
  for (const auto& [name, item] : json.items()) {
    auto v = ValueFromJsonAt(item, error, depth + 1, maxDepth);
    // The call that failed has already written the error, so it is passed up unchanged and the
    // partly built map is dropped.
    if (!v) return std::nullopt;
    fields.emplace(name, std::move(*v));
  }
  return fields;
}

// `depth` is the level a container found here would be at.
std::optional<Value> ValueFromJsonAt(const Json& json, std::string* error, std::size_t depth,
                                     std::size_t maxDepth) {
  switch (json.type()) {
    case Json::value_t::null: return Value();
    case Json::value_t::boolean: return Value(json.get<bool>());
    case Json::value_t::number_integer: return Value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto u = json.get<std::uint64_t>();
      // Without this test the cast below would turn 9223372036854775808 into a negative number.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        if (error) *error = "integer " + std::to_string(u) + " is out of range";
        return std::nullopt;
      }
      return Value(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float: return Value(json.get<double>());
    case Json::value_t::string: return Value(json.get<std::string>());
    case Json::value_t::object: {
      // The depth is passed on as it is, because the callee tests it for this object and adds one
      // for the members.
      auto map = FieldMapFromJsonAt(json, error, depth, maxDepth);
      if (!map) return std::nullopt;
      return Value(std::move(*map));
    }
    case Json::value_t::array: {
      if (depth > maxDepth) {
        if (error) *error = TooDeep(maxDepth);
        return std::nullopt;
      }
      ValueList list;
      for (const auto& item : json) {
        auto v = ValueFromJsonAt(item, error, depth + 1, maxDepth);
        if (!v) return std::nullopt;
        list.push_back(std::move(*v));
      }
      return Value(std::move(list));
    }
    // Reached by binary values and by the discarded value that a failed non-throwing parse leaves.
    default:
      if (error) *error = "unsupported JSON value";
      return std::nullopt;
  }
}

// Counts fields below `fields` (at `depth`) into `count`; false once a limit is broken.
bool CheckShape(const FieldMap& fields, std::size_t depth, const DocumentLimits& limits,
                std::size_t& count, std::string& why);

// Here depth is the level of the container that holds the value, so a map or list found as the
// value sits at depth + 1. With a depth limit of 1, {"a":1} passes, while {"a":[]} is refused even
// though the list is empty.
bool CheckValue(const Value& value, std::size_t depth, const DocumentLimits& limits,
                std::size_t& count, std::string& why) {
  // The count is shared by reference through the whole walk, so the limit covers the document in
  // total and not each map.
  if (++count > limits.maxFields) {
    why = TooManyFields(limits.maxFields);
    return false;
  }
  if (value.IsMap()) return CheckShape(value.AsMap(), depth + 1, limits, count, why);
  if (value.IsList()) {
    if (depth + 1 > limits.Depth()) {
      why = TooDeep(limits.Depth());
      return false;
    }
    for (const auto& item : value.AsList()) {
      if (!CheckValue(item, depth + 1, limits, count, why)) return false;
    }
  }
  return true;
}

bool CheckShape(const FieldMap& fields, std::size_t depth, const DocumentLimits& limits,
                std::size_t& count, std::string& why) {
  if (depth > limits.Depth()) {
    why = TooDeep(limits.Depth());
    return false;
  }
  for (const auto& [name, value] : fields) {
    if (!CheckValue(value, depth, limits, count, why)) return false;
  }
  return true;
}
}  // namespace

// Recurses once per nesting level and has no limit of its own, so the depth of the value sets the
// depth of the calls.
nlohmann::json ToJson(const Value& value) {
  switch (value.GetKind()) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return value.AsBool();
    case Value::Kind::Int: return value.AsInt();
    case Value::Kind::Double: return value.AsDouble();
    case Value::Kind::String: return value.AsString();
    case Value::Kind::Map: return ToJson(value.AsMap());
    case Value::Kind::List: {
      // Starts as an explicit array, since a default JSON value is null and an empty list would
      // come out as null. The object in the overload below is made explicit for the same reason.
      nlohmann::json list = nlohmann::json::array();
      for (const auto& item : value.AsList()) list.push_back(ToJson(item));
      return list;
    }
  }
  return nullptr;
}

nlohmann::json ToJson(const FieldMap& fields) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : fields) object[name] = ToJson(value);
  return object;
}

// Applies the default depth limit but does not count fields; CheckDocumentShape does that.
std::optional<Value> ValueFromJson(const nlohmann::json& json, std::string* error) {
  return ValueFromJsonAt(json, error, 1, DocumentLimits{}.Depth());
}

std::optional<FieldMap> FieldMapFromJson(const nlohmann::json& json, std::string* error) {
  return FieldMapFromJsonAt(json, error, 1, DocumentLimits{}.Depth());
}

// Returns the fields, or nullopt with the reason in error when that pointer is given. Duplicate
// keys, excess depth and excess fields stop the parse at the point where they occur, before the
// rest of the text is built.
std::optional<FieldMap> FieldMapFromJsonText(std::string_view text, std::string* error,
                                             const DocumentLimits& limits) {
  ValueBuilder builder(limits);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  auto& result = builder.Result();
  if (!parsed || !result) {
    if (error) *error = builder.Error().empty() ? "not valid JSON" : builder.Error();
    return std::nullopt;
  }
  // A lone scalar or list is valid JSON and gives a result, so text such as 5 gets this far and is
  // refused here.
  if (!result->IsMap()) {
    if (error) *error = "expected a JSON object";
    return std::nullopt;
  }
  return std::move(result->MutableMap());
}

// An empty string means the shape is within the limits; otherwise the text names the first limit
// broken. The document itself is level 1 and is not counted as a field.
std::string CheckDocumentShape(const FieldMap& fields, const DocumentLimits& limits) {
  std::size_t count = 0;
  std::string why;
  CheckShape(fields, 1, limits, count, why);
  return why;
}

// Invalid UTF-8 in a text is replaced rather than thrown on, so no stored string can fail a write.
std::string ToJsonText(const FieldMap& fields) {
  // The output is compact, with keys in sorted order because the maps are ordered. A whole double
  // keeps its decimal point, 2.0 rather than 2, and so reads back as a double. NaN and infinity
  // are written as null and read back as null.
  return ToJson(fields).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

StrictJson ParseJsonNoDuplicates(std::string_view text) {
  StrictJson out;
  // One set of names for each object still open, the innermost last. In {"a":1,"b":{"a":2},"a":3}
  // the inner a goes into its own set, and the last a is reported as the duplicate.
  std::vector<std::set<std::string>> keys;
  auto noDuplicates = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) keys.emplace_back();
    if (event == Event::object_end && !keys.empty()) keys.pop_back();
    // Only the first repeated name is kept. The callback still returns true, so parsing goes on to
    // the end and the value is filled in beside the duplicate's name.
    if (event == Event::key && !keys.empty() &&
        !keys.back().insert(parsed.get<std::string>()).second && out.duplicateKey.empty()) {
      out.duplicateKey = parsed.get<std::string>();
    }
    return true;
  };
  // The final false turns exceptions off: malformed text gives a discarded value, which the caller
  // has to test for apart from duplicateKey.
  out.value = nlohmann::json::parse(text, noDuplicates, false);
  return out;
}

}  // namespace ringshot::backend
