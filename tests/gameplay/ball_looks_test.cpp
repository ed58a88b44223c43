// The ball skins are game data: drawn through the engine's look parts, each name shows its own
// pattern in the ball's colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderer.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/world.h"
#include "gameplay/ball_looks.h"
#include "tests/support/png_pixels.h"
#include "tests/support/temp_dir.h"

using namespace ringshot::engine;
using ringshot::BallLooks;
namespace fs = std::filesystem;

namespace {

using ringshot::testing::LoadArgb;
using ringshot::testing::PixelAt;
using ringshot::testing::Rgb;
using ringshot::testing::SurfacePtr;

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.Path();
    auto& cam = world.CreateObject("Camera");
    auto& camera = cam.AddComponent<Camera>();
    camera.orthographicSize = 8;  // 60 reference pixels per unit
    camera.background = Color::Rgb(0x102030);
    world.SetLookSource(BallLooks::Source());
  }

  SurfacePtr Shoot(const char* name = "shot.png") {
    std::string path = (dir / name).string(), error;
    world.Tick();
    EXPECT_TRUE(sdl::SaveScreenshot(world, path, &error)) << error;
    return LoadArgb(path);
  }

  World world;
  ringshot::testing::TempDir scratch{"balls"};
  fs::path dir;
};

TEST_F(ScreenshotTest, DifferentBallNamesLookDifferent) {
  auto& ball = world.CreateObject("Ball");
  auto& look = ball.AddComponent<SpriteRenderer>();
  look.shape = DrawShape::Sprite;
  look.radius = 2;
  look.color = Color::Rgb(0x3FA7FF);  // the game always tints the ball with its circle's colour
  auto region = [&](const char* sprite) {
    look.sprite = sprite;
    SurfacePtr shot = Shoot();
    std::vector<int> px;
    for (int y = 360; y < 600; y += 6)
      for (int x = 150; x < 390; x += 6) {
        Rgb p = PixelAt(shot.get(), x, y);
        px.insert(px.end(), {p.r, p.g, p.b});
      }
    return px;
  };
  auto difference = [](const std::vector<int>& a, const std::vector<int>& b) {
    long total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) total += std::abs(a[i] - b[i]);
    return total / static_cast<long>(a.size());
  };
  const char* names[] = {"Balls01", "Balls02", "Balls03", "Balls04", "Balls05"};
  std::vector<std::vector<int>> looks;
  for (const char* n : names) looks.push_back(region(n));
  for (std::size_t i = 0; i < looks.size(); ++i)
    for (std::size_t j = i + 1; j < looks.size(); ++j)
      // Same colour, different pattern: a few levels on average over the region, 0 if equal.
      EXPECT_GT(difference(looks[i], looks[j]), 4) << names[i] << " vs " << names[j];
  EXPECT_EQ(difference(region("Balls03"), looks[2]), 0);  // the same name draws the same
}

TEST(BallLooks, NamesPickTheirStyleByNumberAndOthersStillDiffer) {
  struct Case {
    const char* name;
    unsigned index;
  };
  for (Case c : {Case{"Balls01", 0}, Case{"Balls07", 6}, Case{"Balls10", 9}, Case{"Balls00", 0}})
    EXPECT_EQ(BallLooks::Index(c.name), c.index) << c.name;
  EXPECT_NE(BallLooks::Index("Comet"), BallLooks::Index("Meteor"));
  EXPECT_EQ(BallLooks::Index("Balls10") % BallLooks::kStyles, BallLooks::Index("Balls01"));
}

TEST(BallLooks, EveryPartIsAShadeOfTheBallsColourAndFadesWithIt) {
  // A look never brings in a colour of its own: every part keeps the ball's hue family (or
  // white for the highlight), and a half-faded ball makes every part about half as opaque.
  const Color blue = Color::Rgb(0x3FA7FF);
  for (int n = 1; n <= 9; ++n) {
    std::string name = "Balls0" + std::to_string(n);
    SCOPED_TRACE(name);
    auto solid = BallLooks::Make(name, blue);
    auto faded = BallLooks::Make(name, blue.WithAlpha(0.5f));
    ASSERT_TRUE(solid && faded);
    ASSERT_EQ(solid->parts.size(), faded->parts.size());
    for (std::size_t i = 0; i < solid->parts.size(); ++i) {
      const LookPart& p = solid->parts[i];
      bool grey = p.color.r == p.color.g && p.color.g == p.color.b;
      EXPECT_TRUE(grey || (p.color.b >= p.color.g && p.color.g >= p.color.r)) << "part " << i;
      EXPECT_LE(faded->parts[i].color.a, p.color.a * 0.5f + 1.5f / 255) << "part " << i;  // 8-bit
    }
    // The highlight keeps to the light whichever way the ball turns.
    EXPECT_TRUE(solid->parts.back().upright);
  }
}

}  // namespace
