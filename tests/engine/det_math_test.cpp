// The game's own maths: reference values, and the fixed-step accumulator of the window.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/det_math.h"
#include "engine/fixed_step.h"
#include "engine/random.h"

namespace ringshot::engine {
namespace {

TEST(DetMath, MatchesReferenceValues) {
  struct Case {
    double got, want;
  } cases[] = {
      {dmath::Sin(1), 0.8414709848078965},      {dmath::Cos(1), 0.5403023058681398},
      {dmath::Sin(100), -0.5063656411097588},   {dmath::Cos(1e4), -0.9521553682590148},
      {dmath::Atan2(1, 2), 0.4636476090008061}, {dmath::Atan2(-1, -1), -2.356194490192345},
      {dmath::Exp(1), 2.718281828459045},       {dmath::Exp(-3.5), 0.0301973834223185},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 2e-16 * std::fabs(c.want)) << c.want;
}

TEST(DetMath, AgreesWithTheCLibraryAcrossTheRange) {
  // The C library is a reference here, not the game's: within a couple of units in the last place.
  for (double x = -40; x <= 40; x += 0.0137) {
    EXPECT_NEAR(dmath::Sin(x), std::sin(x), 4e-16) << x;
    EXPECT_NEAR(dmath::Cos(x), std::cos(x), 4e-16) << x;
    EXPECT_NEAR(dmath::Atan2(x, 3.1 - x), std::atan2(x, 3.1 - x), 5e-16 * 4) << x;
    EXPECT_NEAR(dmath::Exp(x / 4) / std::exp(x / 4), 1.0, 1e-15) << x;
  }
  double s = 0, c = 0;
  dmath::SinCosDegrees(90 + 360 * 1000, s, c);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(c, 0);
  dmath::SinCosDegrees(30 + 360 * 1000, s, c);
  EXPECT_NEAR(s, 0.5, 1e-16);
}

TEST(DetRandom, RangesAndRealsComeFromTheRawDrawsByOurOwnRule) {
  std::mt19937 g(5489);  // raw outputs 3499211612, 581869302, 3890346734, 3586334585, 545404204
  EXPECT_EQ(rng::Below(g, 10), 8u);
  EXPECT_EQ(rng::Range(g, 3, 9), 3);
  EXPECT_EQ(rng::Below(g, 1000), 905u);
  EXPECT_DOUBLE_EQ(rng::Unit53(g), 0.8350085849090427);
  EXPECT_EQ(rng::Range(g, 5, 5), 5);  // empty range: its start, and no draw
  EXPECT_EQ(g(), 4161255391u);
  // Every value of a small range is reached, nothing outside it.
  std::mt19937 h(1);
  int seen[7] = {};
  for (int i = 0; i < 7000; ++i) {
    int v = rng::Range(h, -3, 4);
    ASSERT_GE(v, -3);
    ASSERT_LT(v, 4);
    ++seen[v + 3];
  }
  for (int n : seen) EXPECT_GT(n, 800);
}

TEST(FixedStep, WholeStepsWhateverTheDisplaysPaceWithACapOnStalls) {
  struct Case {
    double frame;
    int frames;
    int steps;
  } cases[] = {
      {1.0 / 30, 300, 300},    // a 30 Hz display: one step a frame
      {1.0 / 60, 600, 300},    // 60 Hz: every other frame
      {1.0 / 144, 1440, 300},  // 144 Hz
      {1.0 / 20, 200, 300},    // a slow machine: one or two a frame
  };
  for (const Case& c : cases) {
    FixedStep step;
    int total = 0;
    for (int i = 0; i < c.frames; ++i) total += step.Add(c.frame);
    EXPECT_NEAR(total, c.steps, 1) << c.frame;
  }
  FixedStep stalled;
  EXPECT_EQ(stalled.Add(5.0), FixedStep::kMaxStepsPerFrame);
  EXPECT_EQ(stalled.Add(1.0 / 30), 1);  // the stall is not owed afterwards
}

}  // namespace
}  // namespace ringshot::engine
