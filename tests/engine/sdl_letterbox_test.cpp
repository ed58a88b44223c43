#include <gtest/gtest.h>

#include "engine/sdl/letterbox.h"

using namespace ringshot::engine;
using ringshot::engine::sdl::ComputeLetterbox;

namespace {

TEST(Letterbox, FitsThePortraitReferenceIntoAnyWindowAndMapsBothWays) {
  struct Case {
    float width, height;
    float scale, offsetX, offsetY;
  };
  const Case cases[] = {
      {540, 960, 1, 0, 0},               // exact
      {1080, 1920, 2, 0, 0},             // twice as big
      {1000, 960, 1, 230, 0},            // too wide: bars left and right
      {540, 1200, 1, 0, 120},            // too tall: bars top and bottom
      {270, 960, 0.5f, 0, 240},          // narrow and tall
      {1920, 1080, 1.125f, 656.25f, 0},  // a landscape desktop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    auto box = ComputeLetterbox(c.width, c.height);
    EXPECT_FLOAT_EQ(box.scale, c.scale);
    EXPECT_FLOAT_EQ(box.offsetX, c.offsetX);
    EXPECT_FLOAT_EQ(box.offsetY, c.offsetY);

    // The window's centre is the reference centre; the reference corners land on the box.
    Vec2 centre = box.ToReference({c.width / 2, c.height / 2});
    EXPECT_NEAR(centre.x, 270, 1e-3);
    EXPECT_NEAR(centre.y, 480, 1e-3);
    Vec2 corner = box.ToOutput({540, 960});
    EXPECT_NEAR(corner.x, c.offsetX + 540 * c.scale, 1e-3);
    EXPECT_NEAR(corner.y, c.offsetY + 960 * c.scale, 1e-3);
    for (Vec2 p : {Vec2{0, 0}, Vec2{123.5f, 800}, Vec2{540, 960}}) {
      Vec2 back = box.ToReference(box.ToOutput(p));
      EXPECT_NEAR(back.x, p.x, 1e-3);
      EXPECT_NEAR(back.y, p.y, 1e-3);
    }
  }
}

TEST(Letterbox, MinimisedWindowStaysFinite) {
  auto box = ComputeLetterbox(0, 0);
  EXPECT_GT(box.scale, 0);
  Vec2 p = box.ToReference({0, 0});
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

}  // namespace
