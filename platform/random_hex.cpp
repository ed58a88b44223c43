#include "platform/random_hex.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

namespace ringshot::platform {

std::string RandomHex(std::size_t bytes, HexDigits digits) {
  std::vector<unsigned char> raw(bytes);
  std::size_t got = 0;
  while (got < bytes) {
#ifdef __EMSCRIPTEN__
    // The page's crypto.getRandomValues, at most 256 bytes a call.
    const std::size_t chunk = std::min<std::size_t>(bytes - got, 256);
    ssize_t n = ::getentropy(raw.data() + got, chunk) == 0 ? static_cast<ssize_t>(chunk) : -1;
#else
    ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < bytes) {
    // No getrandom (an old kernel or a sandbox): the library's own source still beats none.
    std::random_device rd;
    for (; got < bytes; ++got) raw[got] = static_cast<unsigned char>(rd() & 0xff);
  }
  const char* kDigits = digits == HexDigits::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char v : raw) {
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

}  // namespace ringshot::platform
