#pragma once
// std::from_chars and std::to_chars for every number type. Older libc++ (the web build's) has
// them for integers only; there floating point is read with strtod and written with the
// shortest %g form that reads back to the same value.
#include <charconv>
#include <system_error>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ringshot::compat {

template <typename Float>
std::from_chars_result FloatFromChars(const char* first, const char* last, Float& value) {
  // from_chars takes no leading '+' or whitespace, and never reads past `last`.
  if (first == last || *first == '+' || *first == ' ' || *first == '\t' || *first == '\n')
    return {first, std::errc::invalid_argument};
  const std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  const std::size_t used = static_cast<std::size_t>(end - text.c_str());
  if (used == 0) return {first, std::errc::invalid_argument};
  // strtod also reads hex floats ("0x..."), which from_chars' general format does not.
  if (text.find_first_of("xX") < used) return {first, std::errc::invalid_argument};
  if (errno == ERANGE && std::isinf(v)) return {first + used, std::errc::result_out_of_range};
  value = static_cast<Float>(v);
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
  if (n < 0 || n > last - first) return {last, std::errc::value_too_large};
  std::memcpy(first, buf, static_cast<std::size_t>(n));
  return {first + n, std::errc{}};
}

}  // namespace ringshot::compat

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
