/*
 * Implements a tagged value whose kind says which member holds the content, with maps and lists
 * held on the heap. Reads of the wrong kind fall back to shared empty objects, while the mutable
 * accessors replace the content with an empty container. MergeInto builds on both to combine
 * documents.
 */
#include "backend/value.h"
#include "engine/compat/charconv.h"

#include <cmath>

namespace ringshot::backend {
namespace {
// The accessors return references, so their fallbacks have to outlive the call.
const std::string kEmptyString;
const FieldMap kEmptyMap;
const ValueList kEmptyList;
}  // namespace

Value::Value(FieldMap map) : m_kind(Kind::Map), m_map(std::make_unique<FieldMap>(std::move(map))) {}
Value::Value(ValueList list)
    : m_kind(Kind::List), m_list(std::make_unique<ValueList>(std::move(list))) {}
Value::Value(const std::optional<std::string>& s) {
  if (s) {
    m_kind = Kind::String;
    m_string = *s;
  }
}

Value::Value(const Value& other)
    : m_kind(other.m_kind),
      m_bool(other.m_bool),
      m_int(other.m_int),
      m_double(other.m_double),
      m_string(other.m_string),
      m_map(other.m_map ? std::make_unique<FieldMap>(*other.m_map) : nullptr),
      m_list(other.m_list ? std::make_unique<ValueList>(*other.m_list) : nullptr) {}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The full copy is made before the old content goes, so a value can be assigned from an
    // element inside itself.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value::~Value() = default;

// Integers widen to double, but AsInt does not convert the other way: a double reads there as 0.
double Value::AsDouble() const {
  if (m_kind == Kind::Double) return m_double;
  if (m_kind == Kind::Int) return static_cast<double>(m_int);
  return 0;
}

const std::string& Value::AsString() const {
  return m_kind == Kind::String ? m_string : kEmptyString;
}

const FieldMap& Value::AsMap() const { return m_kind == Kind::Map ? *m_map : kEmptyMap; }

const ValueList& Value::AsList() const { return m_kind == Kind::List ? *m_list : kEmptyList; }

FieldMap& Value::MutableMap() {
  if (m_kind != Kind::Map) *this = Value(FieldMap{});
  return *m_map;
}

ValueList& Value::MutableList() {
  if (m_kind != Kind::List) *this = Value(ValueList{});
  return *m_list;
}

std::string Value::ToText() const {
  switch (m_kind) {
    case Kind::Null: return "";
    case Kind::Bool: return m_bool ? "true" : "false";
    case Kind::Int: return std::to_string(m_int);
    case Kind::Double: {
      // Whole doubles print like integers, so 150.0 gives "150". The 1e15 bound keeps the cast
      // well inside the 64-bit range; from there on to_chars writes the shortest form, such as
      // "1e+15".
      if (std::isfinite(m_double) && m_double == std::trunc(m_double) &&
          std::fabs(m_double) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(m_double));
      }
      char buf[64];
      auto res = std::to_chars(buf, buf + sizeof buf, m_double);
      return std::string(buf, res.ptr);
    }
    case Kind::String: return m_string;
    case Kind::Map:
    case Kind::List: return "";
  }
  return "";
}

bool operator==(const Value& a, const Value& b) {
  // Kinds must match first, so the integer 1 and the double 1.0 are not equal.
  if (a.m_kind != b.m_kind) return false;
  switch (a.m_kind) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.m_bool == b.m_bool;
    case Value::Kind::Int: return a.m_int == b.m_int;
    case Value::Kind::Double: return a.m_double == b.m_double;
    case Value::Kind::String: return a.m_string == b.m_string;
    case Value::Kind::Map: return *a.m_map == *b.m_map;
    case Value::Kind::List: return *a.m_list == *b.m_list;
  }
  return false;
}

void MergeInto(FieldMap& target, const FieldMap& patch) {
  for (const auto& [name, value] : patch) {
    auto it = target.find(name);
    // With target {a:{x:1,y:2}} and patch {a:{y:3},b:4} the result is {a:{x:1,y:3},b:4}. A list
    // replaces the old one whole, and a null is stored as a value rather than removing the field.
    if (value.IsMap() && it != target.end() && it->second.IsMap()) {
      MergeInto(it->second.MutableMap(), value.AsMap());
    } else {
      target.insert_or_assign(name, value);
    }
  }
}

}  // namespace ringshot::backend
