#pragma once
// SHA-256, for keeping sign-in secrets (device ids) as digests rather than in the clear.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ringshot::services {

class Sha256 {
 public:
  static std::array<std::uint8_t, 32> Digest(std::string_view data);
  // Lower-case hex of the digest.
  static std::string Hex(std::string_view data);
};

}  // namespace ringshot::services
