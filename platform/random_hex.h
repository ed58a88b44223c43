#pragma once
// Random identifiers (device ids, tickets): lowercase hex from the kernel's random source.
#include <cstddef>
#include <string>

namespace ringshot::platform {

enum class HexDigits { Lower, Upper };

// 2 * bytes hex digits of fresh randomness (backend player ids and tickets are upper-case).
std::string RandomHex(std::size_t bytes, HexDigits digits = HexDigits::Lower);

}  // namespace ringshot::platform
