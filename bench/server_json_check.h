/*
 * Recursive descent over a borrowed view: Valid starts a scan at offset 0, Value picks a branch
 * from the next character, and String, Number and Literal consume one token each. They all share
 * the cursor m_at, which only moves forward. The first false result travels straight up through
 * the recursion, so the cursor is not restored after a failure.
 */
#pragma once
// A strict JSON syntax check in one pass with no allocation, for the load client: a full
// parse of every 20 KB leaderboard page would cost the client more than the server spends
// answering it, and the client shares the machine with the server. Reports each number met
// under an object key (with the key and how deep it sits) so a check can look at the values.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ringshot::bench {

class JsonScan {
 public:
  // `onNumber(depth, key, value)`: depth 1 is the top object's members.
  template <class OnNumber>
  static bool Valid(std::string_view text, OnNumber&& onNumber) {
    JsonScan scan(text);
    scan.SkipSpace();
    // Numbers are handed over as they are met, so onNumber may already have run when the text
    // later proves invalid.
    if (!scan.Value(0, {}, onNumber)) return false;
    scan.SkipSpace();
    // Anything left after the one top value makes the text invalid, as in "{} x".
    return scan.m_at == text.size();
  }
  static bool Valid(std::string_view text) {
    return Valid(text, [](int, std::string_view, std::int64_t) {});
  }

 private:
  explicit JsonScan(std::string_view text) : m_text(text) {}

  bool More() const { return m_at < m_text.size(); }
  // The end of the text reads as '\0', which matches no token, so callers can test a character
  // without a bounds check first.
  char Peek() const { return More() ? m_text[m_at] : '\0'; }
  void SkipSpace() {
    while (More() && (Peek() == ' ' || Peek() == '\n' || Peek() == '\r' || Peek() == '\t')) ++m_at;
  }
  bool Literal(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }
  static bool Hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  bool String(std::string_view* out) {
    if (Peek() != '"') return false;
    const std::size_t start = ++m_at;
    while (More()) {
      const char c = m_text[m_at];
      if (c == '"') {
        // The view points into the scanned text with its escapes left undecoded, so it must not
        // outlive that text.
        if (out) *out = m_text.substr(start, m_at - start);
        ++m_at;
        return true;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        ++m_at;
        const char e = Peek();
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i) {
            if (m_at + static_cast<std::size_t>(i) >= m_text.size() ||
                !Hex(m_text[m_at + static_cast<std::size_t>(i)])) {
              return false;
            }
          }
          // This lands on the last hex digit; the shared step below then moves past it.
          m_at += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || !More()) {
          return false;
        }
      }
      ++m_at;
    }
    return false;
  }
  // A JSON number; *whole is its value when it is an integer that fits.
  bool Number(std::int64_t* whole, bool* integer) {
    const std::size_t start = m_at;
    bool negative = false;
    if (Peek() == '-') {
      negative = true;
      ++m_at;
    }
    // A leading zero ends the integer part: in "012" the scan stops at 1, and the caller rejects
    // it because it expects a comma, a bracket or the end.
    if (Peek() == '0') {
      ++m_at;
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') ++m_at;
    } else {
      return false;
    }
    *integer = true;
    if (Peek() == '.') {
      *integer = false;
      ++m_at;
      if (!(Peek() >= '0' && Peek() <= '9')) return false;
      while (Peek() >= '0' && Peek() <= '9') ++m_at;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      *integer = false;
      ++m_at;
      if (Peek() == '+' || Peek() == '-') ++m_at;
      if (!(Peek() >= '0' && Peek() <= '9')) return false;
      while (Peek() >= '0' && Peek() <= '9') ++m_at;
    }
    if (*integer) {
      std::int64_t v = 0;
      const std::size_t digits = m_at - start - (negative ? 1 : 0);
      // Eighteen digits stay below the 64-bit limit of about 9.22e18, so the sum cannot overflow.
      // Longer integers remain valid JSON but are not reported.
      if (digits > 18) {
        *integer = false;
      } else {
        for (std::size_t i = start + (negative ? 1 : 0); i < m_at; ++i)
          v = v * 10 + (m_text[i] - '0');
        *whole = negative ? -v : v;
      }
    }
    return true;
  }
  template <class OnNumber>
  bool Value(int depth, std::string_view key, OnNumber& onNumber) {
    // Bounds the recursion, so deeply nested input fails instead of exhausting the stack.
    if (depth > 64) return false;
    switch (Peek()) {
      case '{': {
        ++m_at;
        SkipSpace();
        if (Peek() == '}') return ++m_at, true;
        for (;;) {
          std::string_view name;
          if (!String(&name)) return false;
          SkipSpace();
          if (Peek() != ':') return false;
          ++m_at;
          SkipSpace();
          if (!Value(depth + 1, name, onNumber)) return false;
          SkipSpace();
          if (Peek() == ',') {
            ++m_at;
            SkipSpace();
            // The next turn demands another key, so a trailing comma as in {"a":1,} fails.
            continue;
          }
          if (Peek() != '}') return false;
          ++m_at;
          return true;
        }
      }
      case '[': {
        ++m_at;
        SkipSpace();
        if (Peek() == ']') return ++m_at, true;
        for (;;) {
          // Elements get an empty key, which keeps their numbers from being reported; objects
          // inside the array still report their own members, one level deeper.
          if (!Value(depth + 1, {}, onNumber)) return false;
          SkipSpace();
          if (Peek() == ',') {
            ++m_at;
            SkipSpace();
            continue;
          }
          if (Peek() != ']') return false;
          ++m_at;
          return true;
        }
      }
      case '"': return String(nullptr);
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default: {
        std::int64_t v = 0;
        bool integer = false;
        if (!Number(&v, &integer)) return false;
        if (integer && !key.empty()) onNumber(depth, key, v);
        return true;
      }
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace ringshot::bench
