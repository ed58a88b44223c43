#pragma once
// The two libcurl callbacks every transfer of ours sets: the body appended to a std::string, and
// a stop flag that ends the transfer at its next progress report.
#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace ringshot::platform::curl {

inline std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

inline int StopWhenFlagged(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}  // namespace ringshot::platform::curl
