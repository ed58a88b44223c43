#pragma once
// The picture the local identity provider gives each social account: a disc in a colour drawn
// from the account's id, with the first letter of its name in white. The same account always
// gets the same picture.
#include <cstdint>
#include <string>
#include <vector>

namespace ringshot::services {

struct AvatarPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

class AvatarPicture {
 public:
  // Sizes are clamped to 1 … kMaxSide.
  static AvatarPixels Draw(const std::string& userId, const std::string& name, int width,
                           int height);
  // The same picture as PNG bytes.
  static std::string Png(const std::string& userId, const std::string& name, int width, int height);
  // The disc's colour (R, G, B) for an account.
  static std::uint32_t Colour(const std::string& userId);

  static constexpr int kMaxSide = 1024;
};

}  // namespace ringshot::services
