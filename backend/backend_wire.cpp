/*
 * Turns backend errors into JSON and back, and does the checked key-by-key reading that the Decode
 * and Fill templates run on. A Reader looks a key up with Find, tests its JSON type and then
 * writes to the caller's variable. The first mismatch goes through Fail, which clears m_ok, and
 * from then on Find returns null, so later reads change nothing. Callers can therefore read their
 * keys in a row and test Ok() once at the end.
 */
#include "backend/backend_wire.h"

#include <limits>

namespace ringshot::backend::wire {
namespace detail {

Reader::Reader(const json& j, std::string* reason, std::string prefix)
    : m_json(j), m_reason(reason), m_prefix(std::move(prefix)) {
  if (!j.is_object())
    Fail(m_prefix.empty() ? "the body must be a JSON object" : m_prefix + " must be an object");
}

void Reader::Str(const char* key, std::string& out) {
  if (const json* v = Find(key)) {
    if (v->is_string())
      out = v->get<std::string>();
    else
      Fail(Name(key) + " must be a string");
  }
}

void Reader::OptStr(const char* key, std::optional<std::string>& out) {
  if (const json* v = Find(key)) {
    if (v->is_null())
      out.reset();
    else if (v->is_string())
      out = v->get<std::string>();
    else
      Fail(Name(key) + " must be a string");
  }
}

void Reader::Bool(const char* key, bool& out) {
  if (const json* v = Find(key)) {
    if (v->is_boolean())
      out = v->get<bool>();
    else
      Fail(Name(key) + " must be true or false");
  }
}

void Reader::Int32(const char* key, std::int32_t& out) {
  if (const json* v = Find(key)) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    // The unsigned test comes first because is_number_integer is also true for unsigned numbers:
    // 18446744073709551615 read as int64 would become -1 and pass. 3000000000 is refused here
    // against 2147483647, -5 takes the signed branch, and 1.0 is a float, so it is refused too.
    bool fits = v->is_number_unsigned() ? v->get<std::uint64_t>() <= static_cast<std::uint64_t>(hi)
                : v->is_number_integer()
                    ? v->get<std::int64_t>() >= lo && v->get<std::int64_t>() <= hi
                    : false;
    if (fits)
      out = static_cast<std::int32_t>(v->get<std::int64_t>());
    else
      Fail(Name(key) + " must be a 32-bit whole number");
  }
}

// Nested readers share m_reason with their parent, so keeping the first message leaves the
// innermost cause in place.
void Reader::Fail(const std::string& why) {
  if (!m_ok) return;
  m_ok = false;
  if (m_reason) *m_reason = why;
}

const json* Reader::Find(const char* key) const {
  if (!m_ok) return nullptr;
  auto it = m_json.find(key);
  return it == m_json.end() ? nullptr : &*it;
}

std::string Reader::Name(const char* key) const {
  return m_prefix.empty() ? key : m_prefix + "." + key;
}

}  // namespace detail

json Encode(const BackendError& e) {
  json details = json::object();
  for (const auto& [field, messages] : e.details) details[field] = messages;
  return {{"code", e.Code()},
          {"name", BackendErrorName(e.code)},
          {"message", e.message},
          {"details", details}};
}

std::optional<BackendError> DecodeError(const json& j, std::string* reason) {
  BackendError e;
  std::int32_t code = 0;
  detail::Reader r(j, reason);
  r.Int32("code", code);
  r.Str("message", e.message);
  // The empty callback reads nothing; the call is there to refuse a "details" that is not an
  // object before the loop below walks its items.
  r.Object("details", [&](detail::Reader&) {});
  if (!r.Ok()) return std::nullopt;
  if (auto d = j.find("details"); d != j.end()) {
    for (const auto& [field, list] : d->items()) {
      if (!list.is_array()) return r.Fail("details." + field + " must be a list"), std::nullopt;
      for (const auto& m : list) {
        if (!m.is_string()) return r.Fail("details." + field + " must hold strings"), std::nullopt;
        // The map entry appears with its first message, so a field with an empty list leaves no
        // entry in details.
        e.details[field].push_back(m.get<std::string>());
      }
    }
  }
  // An error number this client does not know still fails the call, as the service's fault.
  const std::string name = BackendErrorName(static_cast<BackendErrorCode>(code));
  e.code = name == "Unknown" ? BackendErrorCode::ServiceUnavailable
                             : static_cast<BackendErrorCode>(code);
  return e;
}

}  // namespace ringshot::backend::wire
