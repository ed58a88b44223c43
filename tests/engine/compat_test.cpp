// The charconv stand-ins the web build uses (its libc++ lacks them), checked here against the
// real ones of this build's library.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "engine/compat/charconv.h"

namespace {

using ringshot::compat::FloatFromChars;
using ringshot::compat::FloatToChars;

TEST(CompatCharconv, ReadsNumbersAsFromCharsDoes) {
  const std::string cases[] = {"0",     "1.5",    "-2.25", "1e3",  "1.5e3xyz",     "12abc",
                               "  1",   "+1",     "",      "abc",  ".5",           "-.5e-2",
                               "1e400", "-1e400", "inf",   "-nan", "1e-5",         "0x10",
                               "3.",    "7e",     "1e+",   "\t2",  "123456789.125"};
  for (const std::string& text : cases) {
    SCOPED_TRACE("'" + text + "'");
    // Both outputs start at -99, so a failed read that wrote to its output anyway would show up
    // below.
    double want = -99, got = -99;
    auto a = std::from_chars(text.data(), text.data() + text.size(), want);
    auto b = FloatFromChars(text.data(), text.data() + text.size(), got);
    EXPECT_EQ(static_cast<int>(b.ec), static_cast<int>(a.ec));
    // Offsets must agree as well as error codes, because several cases stop early: "1.5e3xyz" is
    // consumed for 5 characters, "7e" and "0x10" for 1 each.
    EXPECT_EQ(b.ptr - text.data(), a.ptr - text.data());
    // "-nan" reads successfully, but NaN is unequal even to itself, so that case compares only
    // error code and offset.
    if (a.ec == std::errc{} && !std::isnan(want)) {
      EXPECT_EQ(got, want);
    }
    if (a.ec != std::errc{}) {
      EXPECT_EQ(got, -99);  // left as it was
    }
    float wantF = -99, gotF = -99;
    auto c = std::from_chars(text.data(), text.data() + text.size(), wantF);
    auto d = FloatFromChars(text.data(), text.data() + text.size(), gotF);
    EXPECT_EQ(static_cast<int>(d.ec), static_cast<int>(c.ec));
    if (c.ec == std::errc{} && !std::isnan(wantF)) {
      EXPECT_EQ(gotF, wantF);
    }
  }
}

TEST(CompatCharconv, WritesTheShortestTextThatReadsBack) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> any(-1e6, 1e6);
  for (int i = 0; i < 2000; ++i) {
    // The first 1000 values lie within a million of zero; the rest are also scaled by a power of
    // two from -100 to 99, which brings in tiny and huge exponents.
    const double v =
        i < 1000 ? any(random) : std::ldexp(any(random), static_cast<int>(random() % 200) - 100);
    char buf[64];
    auto r = FloatToChars(buf, buf + sizeof buf, v);
    ASSERT_EQ(r.ec, std::errc{});
    // The text ends at r.ptr and the string is built from that range, so buf needs no terminating
    // zero.
    const std::string text(buf, r.ptr);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    char real[64];
    auto s = std::to_chars(real, real + sizeof real, v);
    // Never longer than the real shortest form by more than %g's exponent spelling ("e+06").
    EXPECT_LE(text.size(), static_cast<std::size_t>(s.ptr - real) + 2)
        << text << " vs " << std::string(real, s.ptr);
  }
  // Floats have to be shortened as floats: 0.1f must give "0.1", not the digits of its wider
  // double value.
  for (float v : {0.5f, 30.0f, 0.1f, 1.0f / 3.0f, 12.25f}) {
    char buf[32], real[32];
    auto r = FloatToChars(buf, buf + sizeof buf, v);
    auto s = std::to_chars(real, real + sizeof real, v);
    EXPECT_EQ(std::string(buf, r.ptr), std::string(real, s.ptr));
  }
  char tiny[3];
  // The number needs at least six characters and only three are offered.
  EXPECT_EQ(FloatToChars(tiny, tiny + sizeof tiny, 1234.5).ec, std::errc::value_too_large);
}

}  // namespace
