// The offscreen screenshot and the draw-list renderer behind it, checked pixel by pixel.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/renderer.h"
#include "engine/sdl/draw_renderer.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "tests/support/png_pixels.h"
#include "tests/support/temp_dir.h"

using namespace ringshot::engine;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBackground = 0x102030;
constexpr std::uint32_t kDisc = 0xE04050;
constexpr std::uint32_t kPanel = 0x30C070;

using ringshot::testing::LoadArgb;
using ringshot::testing::PixelAt;
using ringshot::testing::Rgb;
using ringshot::testing::SurfacePtr;

::testing::AssertionResult Near(Rgb got, std::uint32_t hex, int tolerance = 6) {
  Rgb want{static_cast<int>(hex >> 16 & 0xff), static_cast<int>(hex >> 8 & 0xff),
           static_cast<int>(hex & 0xff)};
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel (" << got.r << "," << got.g << "," << got.b << ") is not #" << std::hex << hex;
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.Path();
    auto& cam = world.CreateObject("Camera");
    auto& camera = cam.AddComponent<Camera>();
    camera.orthographicSize = 8;  // 60 reference pixels per unit
    camera.background = Color::Rgb(kBackground);
    canvas = &world.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
  }

  GameObject& Disc(Vec2 at, float radius, std::uint32_t hex) {
    auto& o = world.CreateObject("Disc");
    o.SetPosition(Vec3(at));
    auto& s = o.AddComponent<SpriteRenderer>();
    s.shape = DrawShape::Disc;
    s.radius = radius;
    s.color = Color::Rgb(hex);
    return o;
  }
  GameObject& Element(const char* name, Vec2 anchor, Vec2 offset, Vec2 size) {
    auto& o = world.CreateObject(name, canvas);
    auto& r = o.AddComponent<UIRect>();
    r.anchor = anchor;
    r.offset = offset;
    r.size = size;
    return o;
  }
  SurfacePtr Shoot(const char* name = "shot.png") {
    std::string path = (dir / name).string(), error;
    world.Tick();
    EXPECT_TRUE(sdl::SaveScreenshot(world, path, &error)) << error;
    return LoadArgb(path);
  }

  World world;
  GameObject* canvas = nullptr;
  ringshot::testing::TempDir scratch{"shot"};
  fs::path dir;
};

TEST_F(ScreenshotTest, SmallSceneIsAReferenceSizedPngWithItsColoursInPlace) {
  Disc({2, 3}, 1, kDisc);  // world y up: 120 px right of centre, 180 px above it
  auto& panel = Element("Panel", {0.5f, 1}, {0, -100}, {200, 80});
  panel.AddComponent<UIImage>().color = Color::Rgb(kPanel);
  auto& label = Element("Label", {0.5f, 0}, {0, 100}, {400, 80});
  auto& text = label.AddComponent<UIText>();
  text.text = "RINGSHOT";
  text.fontSize = 48;
  text.bold = true;

  SurfacePtr shot = Shoot();
  ASSERT_TRUE(shot) << IMG_GetError();
  EXPECT_EQ(shot->w, 540);
  EXPECT_EQ(shot->h, 960);
  EXPECT_TRUE(Near(PixelAt(shot.get(), 390, 300), kDisc));
  EXPECT_TRUE(Near(PixelAt(shot.get(), 390, 300 + 50), kDisc));
  EXPECT_TRUE(Near(PixelAt(shot.get(), 390, 300 + 70), kBackground));  // just past the rim
  EXPECT_TRUE(Near(PixelAt(shot.get(), 270, 860), kPanel));
  EXPECT_TRUE(Near(PixelAt(shot.get(), 40, 520), kBackground));

  int lit = 0;  // white glyphs somewhere in the label's box
  for (int y = 70; y < 130; ++y)
    for (int x = 100; x < 440; ++x) lit += PixelAt(shot.get(), x, y).r > 200;
  EXPECT_GT(lit, 300);
}

TEST_F(ScreenshotTest, RadialFillGrowsClockwiseFromTheTop) {
  auto& dial = Element("Dial", {0.5f, 0.5f}, {0, 0}, {200, 200});
  auto& image = dial.AddComponent<UIImage>();
  image.shape = ImageShape::Circle;
  image.color = Color::Rgb(kPanel);
  // Probes 60 px from the centre at 45, 135, 225 and 315 degrees clockwise from 12 o'clock.
  const Vec2 probes[4] = {{270 + 42, 480 - 42},
                          {270 + 42, 480 + 42},
                          {270 - 42, 480 + 42},
                          {270 - 42, 480 - 42}};
  struct Case {
    float fill;
    int filledProbes;
  };
  for (Case c :
       {Case{0.2f, 1}, Case{0.3f, 1}, Case{0.5f, 2}, Case{0.7f, 3}, Case{0.9f, 4}, Case{1.0f, 4}}) {
    image.fillAmount = c.fill;
    SurfacePtr shot = Shoot();
    ASSERT_TRUE(shot);
    for (int i = 0; i < 4; ++i) {
      Rgb px = PixelAt(shot.get(), static_cast<int>(probes[i].x), static_cast<int>(probes[i].y));
      EXPECT_TRUE(Near(px, i < c.filledProbes ? kPanel : kBackground))
          << "fill " << c.fill << ", probe " << i;
    }
  }
}

TEST_F(ScreenshotTest, APictureInARoundFrameIsADiscOfItsMiddleSquare) {
  // 40 x 20: a red middle square between two blue bands of 10 columns.
  auto picture = std::make_shared<Picture>();
  picture->width = 40;
  picture->height = 20;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool middle = x >= 10 && x < 30;
      picture->rgba.insert(picture->rgba.end(), {std::uint8_t(middle ? 0xE0 : 0x20), 0x40,
                                                 std::uint8_t(middle ? 0x50 : 0xE0), 255});
    }
  for (ImageShape shape : {ImageShape::Circle, ImageShape::Rect}) {
    SCOPED_TRACE(shape == ImageShape::Circle ? "round frame" : "square frame");
    auto& frame = Element("Frame", {0.5f, 0.5f}, {0, 0}, {200, 200});
    auto& image = frame.AddComponent<UIImage>();
    image.shape = shape;
    image.picture = picture;
    SurfacePtr shot = Shoot();
    ASSERT_TRUE(shot);
    const bool round = shape == ImageShape::Circle;
    EXPECT_TRUE(Near(PixelAt(shot.get(), 270, 480), kDisc, 12));
    // 80 px left of the centre: still the middle square in the disc, a blue band when stretched.
    EXPECT_TRUE(Near(PixelAt(shot.get(), 190, 480), round ? kDisc : 0x2040E0, 12));
    // The frame's corners are outside the disc.
    EXPECT_TRUE(Near(PixelAt(shot.get(), 178, 388), round ? kBackground : 0x2040E0, 12));
    EXPECT_TRUE(Near(PixelAt(shot.get(), 362, 572), round ? kBackground : 0x2040E0, 12));
    // Just inside and just outside the rim.
    if (round) {
      EXPECT_TRUE(Near(PixelAt(shot.get(), 270, 383), kDisc, 12));
      EXPECT_TRUE(Near(PixelAt(shot.get(), 270, 377), kBackground, 12));
    }
    world.Destroy(frame);
  }
}

TEST_F(ScreenshotTest, UnwritablePathFailsWithAMessage) {
  std::string error;
  std::string path = (dir / "missing-folder" / "shot.png").string();
  EXPECT_FALSE(sdl::SaveScreenshot(world, path, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(sdl::SaveScreenshot(world, "", &error));
  EXPECT_FALSE(error.empty());
}

// A wide output letterboxes: the reference screen in the middle, darker bars either side.
TEST(DrawRenderer, WideOutputKeepsTheAspectWithDarkerBars) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 1280, 960, 32, SDL_PIXELFORMAT_ARGB8888),
                     SDL_FreeSurface);
  ASSERT_TRUE(surface);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface.get());
  ASSERT_TRUE(renderer) << SDL_GetError();
  {
    sdl::DrawRenderer draw(renderer);
    DrawList list;
    list.camera.background = Color::Rgb(kBackground);
    DrawItem disc;
    disc.shape = DrawShape::Disc;
    disc.center = {0, 0};
    disc.radius = 1;
    disc.color = Color::Rgb(kDisc);
    list.world.push_back(disc);
    DrawItem corner;  // screen item at the reference screen's top-left
    corner.shape = DrawShape::Rect;
    corner.center = {20, 20};
    corner.size = {40, 40};
    corner.color = Color::Rgb(kPanel);
    list.screen.push_back(corner);
    draw.Draw(list, 1280, 960);
    SDL_RenderFlush(renderer);
  }
  SDL_DestroyRenderer(renderer);
  const int left = (1280 - 540) / 2;
  EXPECT_TRUE(Near(PixelAt(surface.get(), 640, 480), kDisc));
  EXPECT_TRUE(Near(PixelAt(surface.get(), left + 20, 20), kPanel));
  EXPECT_TRUE(Near(PixelAt(surface.get(), left + 100, 600), kBackground));
  Rgb bar = PixelAt(surface.get(), 50, 480);
  EXPECT_LT(bar.b, 0x30 - 4);
  EXPECT_GT(bar.b, 0);
}

}  // namespace
