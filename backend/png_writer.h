#pragma once
// A small PNG writer for the pictures the services make (avatars): 8-bit RGBA, the image data
// in stored (uncompressed) deflate blocks, so no compression library is needed.
#include <cstdint>
#include <string>
#include <vector>

namespace ringshot::services {

// `rgba` holds width × height pixels of four bytes, top row first. Empty when the sizes do not
// match the pixels.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace ringshot::services
