#pragma once
// A decoded picture, as the social SDK, the picture downloads and the PNG decoder hand it over.
#include <cstdint>
#include <vector>

namespace ringshot::platform {

// A decoded picture: width × height pixels, four bytes each (R, G, B, A), top row first.
struct SocialImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

}  // namespace ringshot::platform
