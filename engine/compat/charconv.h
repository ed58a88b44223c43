#pragma once
// std::from_chars and std::to_chars for every number type. Older libc++ (the web build's) has
// them for integers only; there floating point is read with strtod and written with the
// shortest %g form that reads back to the same value (or a whole number in full, when shorter).
#include <charconv>
#include <system_error>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace ringshot::compat {

template <typename Float>
std::from_chars_result FloatFromChars(const char* first, const char* last, Float& value) {
  // from_chars takes no leading '+' or white space, and never reads past `last`.
  if (first == last || *first == '+' || std::isspace(static_cast<unsigned char>(*first)))
    return {first, std::errc::invalid_argument};
  const std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  Float v;
  if constexpr (std::is_same_v<Float, float>)
    v = std::strtof(text.c_str(), &end);
  else
    v = static_cast<Float>(std::strtod(text.c_str(), &end));
  const std::size_t used = static_cast<std::size_t>(end - text.c_str());
  if (used == 0) return {first, std::errc::invalid_argument};
  // strtod also reads hex floats ("0x1p3"), which from_chars' general format reads as "0".
  if (const std::size_t x = text.find_first_of("xX"); x < used) {
    value = 0;
    return {first + x, std::errc{}};
  }
  if (errno == ERANGE) return {first + used, std::errc::result_out_of_range};
  value = v;
  return {first + used, std::errc{}};
}

template <typename Float>
std::to_chars_result FloatToChars(char* first, char* last, Float value) {
  char buf[40];
  int n = 0;
  for (int precision = 1; precision <= 17; ++precision) {
    n = std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(value));
    if (static_cast<Float>(std::strtod(buf, nullptr)) == value || !std::isfinite(value)) break;
  }
  // Whole numbers below 1e21 may be shorter written out in full, as to_chars then writes them.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e21) {
    char fixed[40];
    const int f = std::snprintf(fixed, sizeof fixed, "%.0f", static_cast<double>(value));
    if (f > 0 && f <= n) {
      std::memcpy(buf, fixed, static_cast<std::size_t>(f) + 1);
      n = f;
    }
  }
  if (n < 0 || n > last - first) return {last, std::errc::value_too_large};
  std::memcpy(first, buf, static_cast<std::size_t>(n));
  return {first + n, std::errc{}};
}

}  // namespace ringshot::compat

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
namespace std {
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return ringshot::compat::FloatFromChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return ringshot::compat::FloatFromChars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
  return ringshot::compat::FloatToChars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
  return ringshot::compat::FloatToChars(first, last, value);
}
}  // namespace std
#endif
