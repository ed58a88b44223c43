#pragma once
// Random identifiers (device ids, tickets): lowercase hex from the kernel's random source.
#include <cstddef>
#include <string>

namespace ringshot::platform {

// 2 * bytes hex digits of fresh randomness.
std::string RandomHex(std::size_t bytes);

}  // namespace ringshot::platform
