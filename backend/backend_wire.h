#pragma once
// The game backend's requests, answers and errors as JSON, the way ringshot-server and its
// remote clients exchange them. Each type's members travel as RINGSHOT_WIRE lists them beside the
// type (backend/backend_types.h), under their own names (camelCase); optional members are left out
// when empty.
//
// Decoding is strict about types: a key of the wrong type fails with the key's name in the
// reason, never with a default silently put in its place. Missing keys take the request's
// default, as an omitted field does in C++; unknown keys are ignored.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/backend_types.h"

namespace ringshot::backend::wire {

using nlohmann::json;

// A type with a RINGSHOT_WIRE line.
template <class T>
concept Described = requires {
  WireFieldsOf(static_cast<const T*>(nullptr));
};

// Errors: {"code": 1003, "name": "NotAuthenticated", "message": "...", "details": {f: [..]}}.
json Encode(const BackendError& error);
std::optional<BackendError> DecodeError(const json& j, std::string* reason);

template <Described T>
json Encode(const T& value);
// The value, or nothing with the reason set.
template <Described T>
std::optional<T> Decode(const json& j, std::string* reason);

namespace detail {

// Reads keys of one JSON object, remembering the first problem met; later reads are then no-ops.
class Reader {
 public:
  Reader(const json& j, std::string* reason, std::string prefix = "");
  bool Ok() const { return m_ok; }

  void Str(const char* key, std::string& out);
  void OptStr(const char* key, std::optional<std::string>& out);
  void Bool(const char* key, bool& out);
  void Int32(const char* key, std::int32_t& out);
  // A nested object handed to `read` with its own reader; absent keys leave `out` alone.
  template <class Fn>
  void Object(const char* key, Fn&& read) {
    if (const json* v = Find(key)) {
      Reader inner(*v, m_reason, Name(key));
      if (inner.Ok()) read(inner);
      if (!inner.Ok()) m_ok = false;
    }
  }
  template <class Fn>
  void Array(const char* key, Fn&& readItem) {
    if (const json* v = Find(key)) {
      if (!v->is_array()) return Fail(Name(key) + " must be a list");
      for (std::size_t i = 0; i < v->size() && m_ok; ++i) {
        Reader inner((*v)[i], m_reason, Name(key) + "[" + std::to_string(i) + "]");
        if (inner.Ok()) readItem(inner);
        if (!inner.Ok()) m_ok = false;
      }
    }
  }
  void Fail(const std::string& why);

 private:
  const json* Find(const char* key) const;
  std::string Name(const char* key) const;

  const json& m_json;
  std::string* m_reason;
  std::string m_prefix;
  bool m_ok = true;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

template <class T>
constexpr auto FieldsOf() {
  return WireFieldsOf(static_cast<const T*>(nullptr));
}

template <class M>
json Value(const M& m) {
  if constexpr (Described<M>) {
    return Encode(m);
  } else if constexpr (kIsList<M>) {
    json list = json::array();
    for (const auto& item : m) list.push_back(Value(item));
    return list;
  } else {
    static_assert(
        std::is_same_v<M, std::string> || std::is_same_v<M, bool> ||
            std::is_same_v<M, std::int32_t>,
        "a wire member is a string, bool, int32, described type, optional or list of one");
    return json(m);
  }
}

template <class T>
void Put(json& j, const T& value) {
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if constexpr (requires { field.key; }) {
                const auto& m = value.*(field.member);
                if constexpr (kIsOptional<std::decay_t<decltype(m)>>) {
                  if (m) j[field.key] = Value(*m);
                } else {
                  j[field.key] = Value(m);
                }
              } else {
                Put(j, value.*(field.member));
              }
            }(),
            ...);
      },
      FieldsOf<T>());
}

template <class T>
void Fill(Reader& r, T& value);

template <class M>
void ReadMember(Reader& r, const char* key, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    r.Str(key, out);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    r.OptStr(key, out);
  } else if constexpr (std::is_same_v<M, bool>) {
    r.Bool(key, out);
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    r.Int32(key, out);
  } else if constexpr (Described<M>) {
    r.Object(key, [&](Reader& in) { Fill(in, out); });
  } else if constexpr (kIsOptional<M>) {
    r.Object(key, [&](Reader& in) { Fill(in, out.emplace()); });
  } else if constexpr (kIsList<M>) {
    r.Array(key, [&](Reader& in) {
      typename M::value_type item{};
      Fill(in, item);
      out.push_back(std::move(item));
    });
  } else {
    static_assert(sizeof(M) == 0, "a wire member of a kind the codec does not read");
  }
}

template <class T>
void Fill(Reader& r, T& value) {
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if constexpr (requires { field.key; }) {
                ReadMember(r, field.key, value.*(field.member));
              } else {
                Fill(r, value.*(field.member));
              }
            }(),
            ...);
      },
      FieldsOf<T>());
}

}  // namespace detail

template <Described T>
json Encode(const T& value) {
  json j = json::object();
  detail::Put(j, value);
  return j;
}

template <Described T>
std::optional<T> Decode(const json& j, std::string* reason) {
  T value{};
  detail::Reader r(j, reason);
  if (r.Ok()) detail::Fill(r, value);
  if (!r.Ok()) return std::nullopt;
  return value;
}

}  // namespace ringshot::backend::wire
