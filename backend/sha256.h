#pragma once
// SHA-256, for keeping sign-in secrets (device ids) as digests rather than in the clear, and
// HMAC-SHA256 for signing the access tokens the local identity provider issues.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ringshot::backend {

class Sha256 {
 public:
  static std::array<std::uint8_t, 32> Digest(std::string_view data);
  // Lower-case hex of the digest.
  static std::string Hex(std::string_view data);

  static std::array<std::uint8_t, 32> Hmac(std::string_view key, std::string_view data);
  // Lower-case hex of the HMAC.
  static std::string HmacHex(std::string_view key, std::string_view data);
  // Equal texts, compared in a time that does not depend on where they differ.
  static bool SameText(std::string_view a, std::string_view b);
};

}  // namespace ringshot::backend

// The client side and the older code name these through services::.
namespace ringshot::services {
using ::ringshot::backend::Sha256;
}  // namespace ringshot::services
