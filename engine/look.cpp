/*
 * Converts colours between floats and 8-bit channels, and blends or fades them at 8 bits.
 */
#include "engine/look.h"

#include <algorithm>

namespace ringshot::engine {
namespace {
std::uint8_t Channel(float v) {
  // Adding 0.5 makes the truncating cast round: 0.5 gives 127.5, then 128.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}
}  // namespace

Rgba8 ToRgba8(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

Color ToColor(Rgba8 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

Rgba8 Mix(Rgba8 a, Rgba8 b, float t) {
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    // The difference is a signed int, so falling channels work: 200 toward 100 at 0.25 gives 175.
    return static_cast<std::uint8_t>(x + (y - x) * t);
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Rgba8 Faded(Rgba8 c, float k) {
  c.a = static_cast<std::uint8_t>(std::clamp(c.a * k, 0.0f, 255.0f));
  return c;
}

}  // namespace ringshot::engine
