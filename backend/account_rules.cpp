/*
 * Judges text a client sends, handing back a sentence that says why it is refused, or an empty
 * string when it passes. Display names share one path: the bytes are decoded to code points,
 * FaultOf picks the first fault, and two public methods word that same fault differently, so they
 * cannot disagree on which names pass. The other checks work on raw bytes, size first and then
 * content, and stop at the first problem. Nothing is kept between calls.
 */
#include "backend/account_rules.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ringshot::services {
namespace {
// Decodes UTF-8 strictly (no overlongs, no surrogates); nothing on a bad sequence.
std::optional<std::vector<std::uint32_t>> DecodeUtf8(const std::string& text) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    std::size_t extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      return std::nullopt;
    }
    // The last continuation byte sits at i + extra, so it must lie inside the text before the loop
    // below reads it. A lone 0xC3 at the end gives i + 1 == size and is refused.
    if (extra > 0 && i + extra >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by the number of continuation bytes, so a value that would have fit a shorter form
    // is refused: C0 AF decodes to 0x2F, below the 0x80 a two-byte form must reach.
    static constexpr std::uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

bool AllowedNameChar(std::uint32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == ' ' || cp == '.' || cp == '-' || cp == '\'' || cp == '_';
  }
  if (cp < 0xC0) return false;  // C1 controls, no-break space, soft hyphen, symbols
  if (cp >= 0x2000 && cp <= 0x206F) return false;
  if (cp == 0x3000 || cp == 0xFEFF) return false;
  if (cp >= 0xFE00 && cp <= 0xFE0F) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xFFF0) return cp >= 0x10000 && cp < 0xF0000;  // astral letters yes, private use no
  return true;
}
enum class NameFault { None, Encoding, Length, Space, Character };

NameFault FaultOf(const std::string& name) {
  auto points = DecodeUtf8(name);
  if (!points) return NameFault::Encoding;
  // Counted in code points, not bytes: "José" is 4 here though it takes 5 bytes. This must stay
  // ahead of the space test, since front() and back() need a non-empty vector.
  if (points->size() < AccountRules::kMinDisplayName ||
      points->size() > AccountRules::kMaxDisplayName) {
    return NameFault::Length;
  }
  if (points->front() == ' ' || points->back() == ' ') return NameFault::Space;
  for (auto cp : *points) {
    if (!AllowedNameChar(cp)) return NameFault::Character;
  }
  return NameFault::None;
}
}  // namespace

std::string AccountRules::CheckDisplayName(const std::string& name) {
  switch (FaultOf(name)) {
    case NameFault::None: return {};
    case NameFault::Encoding: return "The display name is not valid UTF-8 text.";
    case NameFault::Length: return "The display name must be between 2 and 50 characters long.";
    case NameFault::Space: return "The display name must not start or end with a space.";
    case NameFault::Character: return "The display name contains a character that is not allowed.";
  }
  return {};
}

std::string AccountRules::NameProblem(const std::string& name) {
  switch (FaultOf(name)) {
    case NameFault::None: return {};
    case NameFault::Encoding: return "That name is not valid text.";
    case NameFault::Length: return "A name needs 2 to 50 characters.";
    case NameFault::Space: return "A name cannot start or end with a space.";
    case NameFault::Character: return "A name may use letters, digits, spaces and . - ' _ only.";
  }
  return {};
}

std::string AccountRules::PasswordProblem(const std::string& password) {
  if (password.size() < kMinPassword || password.size() > kMaxPassword) {
    return "A password needs 8 to 128 characters.";
  }
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 letters, pass; where char is signed
  // they would be negative, hence below 0x20, and refused.
  for (unsigned char c : password) {
    if (c < 0x20 || c == 0x7F) return "A password cannot hold control characters.";
  }
  return {};
}

std::string AccountRules::CheckAvatarUrl(const std::string& url) {
  if (url.empty() || url.size() > kMaxAvatarUrl) {
    return "The avatar URL must be between 1 and 1024 characters long.";
  }
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    return "The avatar URL must be an http or https address.";
  }
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F)
      return "The avatar URL must not contain spaces or control characters.";
  }
  return {};
}

std::string AccountRules::CheckDeviceId(const std::string& deviceId) {
  if (deviceId.empty() || deviceId.size() > kMaxDeviceId) {
    return "The device id must be between 1 and 128 characters long.";
  }
  for (unsigned char c : deviceId) {
    if (c < 0x21 || c > 0x7E) return "The device id must be printable ASCII without spaces.";
  }
  return {};
}

std::string AccountRules::CheckStatisticName(const std::string& name) {
  if (name.empty() || name.size() > kMaxStatisticName) {
    return "The statistic name must be between 1 and 64 characters long.";
  }
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return "The statistic name may hold only letters, digits, '_', '-' and '.'.";
  }
  return {};
}

}  // namespace ringshot::services
