/*
 * Builds a PNG in memory in three layers. EncodePng first lays the pixels out as filtered rows,
 * then wraps those rows in a zlib stream of stored blocks with its checksum, and last puts that
 * stream between the header and end chunks. Chunk frames each part, using Put32 for big-endian
 * numbers and Crc for the trailing check.
 */
#include "backend/png_writer.h"

#include <array>

namespace ringshot::services {
namespace {

// The table is built once, on the first call. Starting at `from` lets a chunk be summed in place
// at the end of the growing output.
std::uint32_t Crc(const std::string& bytes, std::size_t from) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i)
    c = table[(c ^ static_cast<std::uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void Put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data alone, while the CRC covers type and data; that is why `start` is
  // taken after the length is written.
  Put32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  Put32(out, Crc(out, start));
}

}  // namespace

std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return {};
  // Each row: filter byte 0 (none), then the row's pixels.
  std::string raw;
  std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  raw.reserve((rowBytes + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(rgba.data()) + y * rowBytes, rowBytes);
  }

  std::string z;
  z += static_cast<char>(0x78);  // deflate, 32 KiB window
  z += static_cast<char>(0x01);  // no preset dictionary; 0x7801 is a multiple of 31
  constexpr std::size_t kMaxStored = 65535;
  std::size_t pos = 0;
  // 200 by 125 pixels make 125 rows of 801 bytes, 100125 in all: one block of 65535, then a last
  // one of 34590.
  do {
    std::size_t len = std::min(kMaxStored, raw.size() - pos);
    bool last = pos + len == raw.size();
    z += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    // Low byte first, unlike Put32, then the complement: a length of 5 is written 05 00 FA FF.
    z += static_cast<char>(len & 0xFF);
    z += static_cast<char>(len >> 8);
    z += static_cast<char>(~len & 0xFF);
    z += static_cast<char>((~len >> 8) & 0xFF);
    z.append(raw, pos, len);
    pos += len;
  } while (pos < raw.size());
  std::uint32_t a = 1, b = 0;  // Adler-32 of the raw data
  for (unsigned char c : raw) {
    // Reducing at every byte keeps both sums below 65521, so each fits its half of the 32-bit
    // checksum.
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  header += static_cast<char>(8);  // bit depth
  header += static_cast<char>(6);  // colour type RGBA
  header.append(3, '\0');          // compression, filter, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace ringshot::services
