#pragma once
// What the backend accepts from a client. Each check gives the reason a value is refused, or an
// empty text when it is fine.
//
// Display names: 2 to 50 characters (Unicode code points) of valid UTF-8, no leading or trailing
// space. Allowed: ASCII letters and digits, space, and . - ' _ ; and any other letter-like
// character from U+00C0 up (accents, Cyrillic, CJK, ...), except invisible or direction-changing
// ones (U+2000-U+206F, U+3000, U+FE00-U+FE0F, U+FEFF, U+FFF0 up) and private-use characters.
// So "Guest48213", "Mary Ann O'Neil" and "José Álvarez" pass; "", " Bob", "a<b>" do not.
// Names need not be unique: two players may both be called "John Smith".
#include <string>

namespace ringshot::services {

class AccountRules {
 public:
  static constexpr std::size_t kMinDisplayName = 2;
  static constexpr std::size_t kMaxDisplayName = 50;
  static constexpr std::size_t kMaxDeviceId = 128;
  static constexpr std::size_t kMaxAvatarUrl = 1024;
  static constexpr std::size_t kMaxStatisticName = 64;

  static std::string CheckDisplayName(const std::string& name);
  // The same rule in the player's words, for the names of the social accounts (they become
  // display names when an account is linked, so the two may never disagree).
  static std::string NameProblem(const std::string& name);
  // Passwords of the social accounts: 8 to 128 bytes, no control characters.
  static constexpr std::size_t kMinPassword = 8;
  static constexpr std::size_t kMaxPassword = 128;
  static std::string PasswordProblem(const std::string& password);
  // Only http and https addresses without spaces or control characters: other players' games
  // download these pictures.
  static std::string CheckAvatarUrl(const std::string& url);
  // 1 to 128 printable ASCII characters.
  static std::string CheckDeviceId(const std::string& deviceId);
  // 1 to 64 of letters, digits, '_', '-', '.'.
  static std::string CheckStatisticName(const std::string& name);
};

}  // namespace ringshot::services
