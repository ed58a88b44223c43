/*
 * Draws an account's picture from its id and name alone, keeping nothing between calls. Colour
 * hashes the id into a hue and GlyphFor picks a letter bitmap from the name. Draw then tests the
 * centre of each pixel against the disc and the letter's grid, and Png encodes what Draw returns.
 */
#include "backend/avatar_picture.h"

#include <algorithm>
#include <cmath>

#include "backend/png_writer.h"
#include "backend/sha256.h"

namespace ringshot::services {
namespace {

// 5 × 7 capitals and digits, one row per byte, the leftmost column in bit 4.
struct Glyph {
  char c;
  std::uint8_t rows[7];
};
// The question mark must stay last, because GlyphFor falls back on the final entry.
constexpr Glyph kGlyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
    {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
    {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
    {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'?', {14, 17, 1, 2, 4, 0, 4}},
};

const Glyph& GlyphFor(const std::string& name) {
  // An empty name, or one of spaces only, keeps this default. A letter outside ASCII gives just
  // its first UTF-8 byte, which matches no entry and reaches the fallback below.
  char c = '?';
  for (char ch : name) {
    if (ch == ' ') continue;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    c = ch;
    break;
  }
  for (const auto& g : kGlyphs)
    if (g.c == c) return g;
  return kGlyphs[std::size(kGlyphs) - 1];  // a name that starts with no Latin letter or digit
}

}  // namespace

// Returns the colour packed as 0xRRGGBB. Changing the prefix or the digest bytes used would
// recolour existing accounts.
std::uint32_t AvatarPicture::Colour(const std::string& userId) {
  auto d = Sha256::Digest("avatar:" + userId);
  // A hue from the digest, at a saturation and brightness that keep white letters readable.
  double hue = (d[0] | (d[1] << 8)) % 360;
  double s = 0.55, v = 0.78;
  // The usual HSV to RGB conversion: c is 0.429 and m is 0.351. A hue of 90 gives x = 0.2145 in
  // sector 1, so red is 144, green 199 and blue 90.
  double c = v * s, x = c * (1 - std::fabs(std::fmod(hue / 60.0, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  int sector = static_cast<int>(hue / 60) % 6;
  switch (sector) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  auto to8 = [&](double f) { return static_cast<std::uint32_t>(std::lround((f + m) * 255)); };
  return (to8(r) << 16) | (to8(g) << 8) | to8(b);
}

AvatarPixels AvatarPicture::Draw(const std::string& userId, const std::string& name, int width,
                                 int height) {
  AvatarPixels out;
  // Clamping comes before the allocation, which bounds the buffer at 1024 × 1024 × 4 bytes.
  out.width = std::clamp(width, 1, kMaxSide);
  out.height = std::clamp(height, 1, kMaxSide);
  // The zero fill leaves pixels transparent, which the loop relies on when it skips those outside
  // the disc.
  out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  std::uint32_t colour = Colour(userId);
  const Glyph& glyph = GlyphFor(name);
  double cx = out.width / 2.0, cy = out.height / 2.0;
  double radius = std::min(out.width, out.height) / 2.0;
  // The letter fills about half the disc's height: 7 cells tall, 5 wide.
  double cell = std::max(1.0, radius * 1.0 / 7.0);
  // At 140 × 140 the radius is 70 and a cell is 10, so the letter spans 45 to 95 across and 35 to
  // 105 down.
  double left = cx - 2.5 * cell, top = cy - 3.5 * cell;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double dist = std::hypot(px - cx, py - cy);
      // With a radius of 70, a distance of 69.5 gives full cover, 70 gives half and 70.5 none.
      double cover = std::clamp(radius - dist + 0.5, 0.0, 1.0);  // soft edge of one pixel
      if (cover <= 0) continue;
      std::uint8_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
      // Floor, not a bare cast: a cast would turn -0.3 into column 0 and widen the letter to the
      // left.
      int col = static_cast<int>(std::floor((px - left) / cell));
      int row = static_cast<int>(std::floor((py - top) / cell));
      // The bounds are tested first, so the row lookup and the shift stay in range.
      if (col >= 0 && col < 5 && row >= 0 && row < 7 && (glyph.rows[row] >> (4 - col)) & 1)
        r = g = b = 255;
      std::uint8_t* p = &out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      // Only alpha fades at the edge; the colour is stored at full strength, not premultiplied.
      p[3] = static_cast<std::uint8_t>(std::lround(cover * 255));
    }
  }
  return out;
}

std::string AvatarPicture::Png(const std::string& userId, const std::string& name, int width,
                               int height) {
  AvatarPixels pixels = Draw(userId, name, width, height);
  // Passes the clamped size, which matches the pixel buffer; the requested one may not.
  return EncodePng(pixels.width, pixels.height, pixels.rgba);
}

}  // namespace ringshot::services
