#pragma once
// One field value of a cloud document: null, bool, 64-bit integer, double, text, a nested map of
// named values, or a list. Values copy deeply; a document is a FieldMap.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ringshot::backend {

class Value;
using FieldMap = std::map<std::string, Value>;
using ValueList = std::vector<Value>;

class Value {
 public:
  enum class Kind { Null, Bool, Int, Double, String, Map, List };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : m_kind(Kind::Bool), m_bool(b) {}
  Value(int i) : m_kind(Kind::Int), m_int(i) {}
  Value(std::int64_t i) : m_kind(Kind::Int), m_int(i) {}
  Value(double d) : m_kind(Kind::Double), m_double(d) {}
  Value(const char* s) : m_kind(Kind::String), m_string(s) {}
  Value(std::string s) : m_kind(Kind::String), m_string(std::move(s)) {}
  Value(FieldMap map);
  Value(ValueList list);
  // A missing text is a null value, as the cloud record writes its unset strings.
  Value(const std::optional<std::string>& s);

  Value(const Value& other);
  Value(Value&& other) noexcept = default;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept = default;
  ~Value();

  Kind GetKind() const { return m_kind; }
  bool IsNull() const { return m_kind == Kind::Null; }
  bool IsBool() const { return m_kind == Kind::Bool; }
  bool IsInt() const { return m_kind == Kind::Int; }
  bool IsDouble() const { return m_kind == Kind::Double; }
  bool IsString() const { return m_kind == Kind::String; }
  bool IsMap() const { return m_kind == Kind::Map; }
  bool IsList() const { return m_kind == Kind::List; }

  // Typed reads; a value of another kind reads as the empty/zero value of the asked type.
  bool AsBool() const { return m_kind == Kind::Bool && m_bool; }
  std::int64_t AsInt() const { return m_kind == Kind::Int ? m_int : 0; }
  double AsDouble() const;
  const std::string& AsString() const;
  const FieldMap& AsMap() const;
  const ValueList& AsList() const;
  FieldMap& MutableMap();    // turns the value into an empty map first when it is not one
  ValueList& MutableList();  // likewise with an empty list

  // The value as text, the way callers read numbers that may come back as any type:
  // 150 -> "150", "150" -> "150", true -> "true", null -> "", 1.5 -> "1.5".
  std::string ToText() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind m_kind = Kind::Null;
  bool m_bool = false;
  std::int64_t m_int = 0;
  double m_double = 0;
  std::string m_string;
  std::unique_ptr<FieldMap> m_map;
  std::unique_ptr<ValueList> m_list;
};

// Merge-all: every field of `patch` is written into `target`; where both hold a map the two are
// merged key by key, at any depth. Fields of `target` not named in `patch` stay.
void MergeInto(FieldMap& target, const FieldMap& patch);

}  // namespace ringshot::backend

// The client side and the older code name these through services::.
namespace ringshot::services {
using ::ringshot::backend::FieldMap;
using ::ringshot::backend::MergeInto;
using ::ringshot::backend::Value;
using ::ringshot::backend::ValueList;
}  // namespace ringshot::services
