#pragma once
// The game's own mapping of a generator's raw 32-bit output to ranges and reals. The standard
// library's distributions are free to differ between implementations (libstdc++ and libc++ do),
// so nothing that reaches the play state uses them.
#include <cstdint>

namespace ringshot::engine::rng {

// Uniform integer in [0, n) by Lemire's multiply-and-reject method; 0 when n is 0. `next` gives
// raw 32-bit draws (std::mt19937's operator(), for one).
template <class Next>
std::uint32_t Below(Next&& next, std::uint32_t n) {
  if (n == 0) return 0;
  std::uint64_t m = static_cast<std::uint64_t>(static_cast<std::uint32_t>(next())) * n;
  auto low = static_cast<std::uint32_t>(m);
  if (low < n) {
    std::uint32_t threshold = static_cast<std::uint32_t>(-n) % n;
    while (low < threshold) {
      m = static_cast<std::uint64_t>(static_cast<std::uint32_t>(next())) * n;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::uint32_t>(m >> 32);
}

// Uniform integer in [a, b); a when b <= a.
template <class Next>
std::int32_t Range(Next&& next, std::int32_t a, std::int32_t b) {
  if (b <= a) return a;
  auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(b) - a);
  return static_cast<std::int32_t>(a + static_cast<std::int64_t>(Below(next, span)));
}

// Uniform real in [0, 1) with 53 random bits (two draws).
template <class Next>
double Unit53(Next&& next) {
  std::uint64_t hi = static_cast<std::uint32_t>(next()) >> 5;  // 27 bits
  std::uint64_t lo = static_cast<std::uint32_t>(next()) >> 6;  // 26 bits
  return static_cast<double>((hi << 26) | lo) * (1.0 / 9007199254740992.0);
}

// Real in [0, 1], both ends possible, from one draw (the play field's own real draws).
template <class Next>
double UnitClosed(Next&& next) {
  return static_cast<double>(static_cast<std::uint32_t>(next())) / 4294967295.0;
}

// A 64-bit seed spread over the bits (splitmix64): run seeds derived from one number differ in
// every bit.
inline std::uint64_t Mix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace ringshot::engine::rng
