// The window's savings: text widths remembered, and a frame redrawn only where it changed, with
// the same pixels as drawing it whole.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sdl/draw_renderer.h"
#include "engine/sdl/frame_damage.h"
#include "engine/sdl/still_layer.h"
#include "engine/sdl/text_cache.h"

using namespace ringshot::engine;
using namespace ringshot::engine::sdl;

namespace {

constexpr const char* kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int kW = 540, kH = 960;

// A software renderer drawing into its own surface, as the window's fallback does.
struct Canvas {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ~Canvas() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  std::vector<std::uint32_t> Pixels() {
    SDL_RenderFlush(renderer);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      std::memcpy(&out[static_cast<std::size_t>(y) * kW],
                  static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch, kW * 4);
    return out;
  }
};

// The width SDL_ttf gives the widest line, measured afresh with the cache's font settings.
int Measured(const std::string& text, int size, bool bold) {
  TTF_Font* font = TTF_OpenFont(bold ? kBold : kRegular, size);
  if (!font) return -1;
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  int widest = 0;
  std::size_t from = 0;
  while (true) {
    std::size_t to = text.find('\n', from);
    std::string line = text.substr(from, to == std::string::npos ? to : to - from);
    int w = 0, h = 0;
    if (!line.empty() && TTF_SizeUTF8(font, line.c_str(), &w, &h) == 0)
      widest = std::max(widest, w);
    if (to == std::string::npos) break;
    from = to + 1;
  }
  TTF_CloseFont(font);
  return widest;
}

TEST(TextWidthMemo, RemembersTheMeasuredWidthPerTextSizeAndWeight) {
  Canvas canvas;
  TextCache cache(canvas.renderer);
  ASSERT_TRUE(cache.Ready());
  ASSERT_EQ(TTF_Init(), 0);  // for the fresh measurements beside the cache's own
  struct Case {
    std::string text;
    int size;
    bool bold;
  };
  const std::vector<Case> cases = {{"PLAY", 32, true},
                                   {"PLAY", 32, false},
                                   {"PLAY", 64, true},
                                   {"BEST 342", 18, false},
                                   {"one\nwidest line\nx", 24, false},
                                   {"", 24, false}};
  for (int round = 0; round < 2; ++round) {  // measured, then remembered: the same answers
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text + " @" + std::to_string(c.size) + (c.bold ? " bold" : ""));
      EXPECT_EQ(cache.WidestLine(c.text, c.size, c.bold), Measured(c.text, c.size, c.bold));
    }
  }
  EXPECT_GT(cache.WidestLine("PLAY", 64, true), cache.WidestLine("PLAY", 32, true));
  EXPECT_NE(cache.WidestLine("PLAY", 32, true), cache.WidestLine("PLAY", 32, false));
  // Past its bound it forgets and measures again, never answering for another text.
  for (int i = 0; i < 3000; ++i) cache.WidestLine("n" + std::to_string(i), 20, false);
  EXPECT_LE(cache.RememberedWidths(), 1024u);
  EXPECT_EQ(cache.WidestLine("n2999", 20, false), Measured("n2999", 20, false));
  EXPECT_EQ(cache.WidestLine("PLAY", 32, true), Measured("PLAY", 32, true));
  TTF_Quit();
}

DrawItem Disc(Vec2 at, float radius, std::uint32_t rgb) {
  DrawItem d;
  d.shape = DrawShape::Disc;
  d.center = at;
  d.radius = radius;
  d.color = Color::Rgb(rgb);
  return d;
}

// One picture per colour, as pictures compare by identity.
DrawItem PictureItem(Vec2 at, std::uint32_t rgb) {
  static std::map<std::uint32_t, std::shared_ptr<Picture>> pictures;
  std::shared_ptr<Picture>& picture = pictures[rgb];
  if (!picture) {
    picture = std::make_shared<Picture>();
    picture->width = picture->height = 8;
    for (int i = 0; i < 64; ++i)
      picture->rgba.insert(picture->rgba.end(), {static_cast<std::uint8_t>(rgb >> 16),
                                                 static_cast<std::uint8_t>(rgb >> 8 & 0xff),
                                                 static_cast<std::uint8_t>(i * 4), 255});
  }
  DrawItem d;
  d.shape = DrawShape::Picture;
  d.center = at;
  d.size = {60, 60};
  d.radius = 30;
  d.picture = picture;
  d.color = Color::Rgb(0xFFFFFF);
  return d;
}

DrawItem Text(const std::string& text, Vec2 at, TextAlign align) {
  DrawItem t;
  t.shape = DrawShape::Text;
  t.text = text;
  t.center = at;
  t.size = {300, 60};
  t.fontSize = 36;
  t.bold = true;
  t.align = align;
  t.color = Color::Rgb(0xFFFFFF);
  return t;
}

DrawList Scene() {
  DrawList list;
  list.camera.background = Color::Rgb(0x1d2340);
  list.world.push_back(Disc({0, 3}, 1.2f, 0x3FA7FF));
  DrawItem arc;
  arc.shape = DrawShape::Arc;
  arc.center = {0, 3};
  arc.radius = 1.6f;
  arc.thickness = 0.2f;
  arc.arcSweep = 70;
  arc.color = Color::Rgb(0xFF5A5F);
  list.world.push_back(arc);
  list.world.push_back(Disc({-2, -4}, 0.5f, 0xFFD23F));
  DrawItem button;
  button.shape = DrawShape::RoundedRect;
  button.center = {270, 800};
  button.size = {300, 80};
  button.corner = 30;
  button.color = Color::Rgb(0x33CC66);
  list.screen.push_back(button);
  list.screen.push_back(Text("PLAY", {270, 800}, TextAlign::Center));
  list.screen.push_back(Text("128", {150, 100}, TextAlign::Left));
  // A wide card turned a little, and a picture on it.
  DrawItem card;
  card.shape = DrawShape::RoundedRect;
  card.center = {270, 560};
  card.size = {460, 90};
  card.corner = 40;
  card.rotation = 7;
  card.color = Color{0.1f, 0.2f, 0.3f, 0.9f};
  list.screen.push_back(card);
  list.screen.push_back(PictureItem({120, 560}, 0x40FF80));
  return list;
}

TextWidth WidthsOf(DrawRenderer& draw) {
  return
      [&draw](const std::string& t, int size, bool bold) { return draw.WidestLine(t, size, bold); };
}

// The frame drawn whole over the last one, and drawn only where it changed, are the same pixels.
void ExpectPartialMatchesWhole(const DrawList& before, const DrawList& now, bool expectPartial,
                               bool opaqueUnblended) {
  Canvas whole, partial;
  DrawRenderer drawWhole(whole.renderer), drawPartial(partial.renderer);
  drawWhole.SetOpaqueUnblended(opaqueUnblended);
  drawPartial.SetOpaqueUnblended(opaqueUnblended);
  drawWhole.Draw(now, kW, kH);
  drawPartial.Draw(before, kW, kH);
  TextWidth widest = WidthsOf(drawPartial);
  std::vector<SDL_Rect> areas = ChangedAreas(before, now, kW, kH, widest);
  ASSERT_FALSE(areas.empty());
  long long covered = 0;
  for (const SDL_Rect& r : areas) covered += static_cast<long long>(r.w) * r.h;
  if (expectPartial) {
    EXPECT_LT(covered, kW * kH / 4) << "a small change redraws a small part";
  }
  DrawList within;
  for (const SDL_Rect& area : areas) {
    ItemsWithin(now, area, kW, kH, widest, within);
    drawPartial.DrawAreas(within, kW, kH, {area});
  }
  std::vector<std::uint32_t> a = whole.Pixels(), b = partial.Pixels();
  int differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  EXPECT_EQ(differing, 0);
}

TEST(ChangedAreas, NothingWhenTheFrameIsTheSame) {
  Canvas canvas;
  DrawRenderer draw(canvas.renderer);
  DrawList a = Scene(), b = Scene();
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(ChangedAreas(a, b, kW, kH, WidthsOf(draw)).empty());
}

TEST(ChangedAreas, WholeOutputWhenTheCameraMoves) {
  Canvas canvas;
  DrawRenderer draw(canvas.renderer);
  DrawList a = Scene(), b = Scene();
  b.camera.center.y += 0.5f;
  std::vector<SDL_Rect> areas = ChangedAreas(a, b, kW, kH, WidthsOf(draw));
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].w, kW);
  EXPECT_EQ(areas[0].h, kH);
}

TEST(PartialRedraw, SamePixelsAsTheWholeFrame) {
  struct Case {
    const char* name;
    void (*change)(DrawList&);
    bool small;
  };
  const Case cases[] = {
      {"arc turns", [](DrawList& l) { l.world[1].arcStart += 40; }, true},
      {"disc moves", [](DrawList& l) { l.world[2].center.x += 1.5f; }, true},
      {"text changes", [](DrawList& l) { l.screen[2].text = "129999"; }, true},
      {"left text shrinks away", [](DrawList& l) { l.screen[2].text = "1"; }, true},
      {"button fades", [](DrawList& l) { l.screen[0].color.a = 0.5f; }, true},
      {"item appears",
       [](DrawList& l) {
         l.world.insert(l.world.begin() + 1, Disc({1, 1}, 0.4f, 0xFFFFFF));
       },
       true},
      {"item goes", [](DrawList& l) { l.screen.erase(l.screen.begin() + 1); }, true},
      {"arc turns past a quarter", [](DrawList& l) { l.world[1].arcStart = 80; }, true},
      {"arc turns backwards past the top",
       [](DrawList& l) {
         l.world[1].arcStart = -100;
         l.world[1].arcSweep = -70;
       },
       true},
      {"arc closes into a ring", [](DrawList& l) { l.world[1].arcSweep = 360; }, true},
      {"turned card fades", [](DrawList& l) { l.screen[3].color.a = 0.4f; }, true},
      {"card turns", [](DrawList& l) { l.screen[3].rotation = -12; }, false},
      {"picture changes",
       [](DrawList& l) {
         l.screen[4] = PictureItem({120, 560}, 0xFF4080);
       },
       true},
      {"picture turns round",
       [](DrawList& l) {
         l.screen[4].round = true;
         l.screen[4].radius = 34;
       },
       true},
      {"camera moves", [](DrawList& l) { l.camera.center.y -= 1; }, false},
  };
  for (bool unblended : {false, true})  // the screenshot's way and the window's
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (unblended ? ", opaque unblended" : ""));
      DrawList before = Scene(), now = Scene();
      c.change(now);
      ExpectPartialMatchesWhole(before, now, c.small, unblended);
    }
}

// Frame after frame of a turning arc, with a still disc drawn over its path and a button that
// changes once, drawn over the still items' copy wherever that serves: always the pixels of the
// frame drawn whole.
TEST(StillLayer, FramesOverTheStillCopyMatchTheWholeFrame) {
  Canvas whole, partial;
  DrawRenderer drawWhole(whole.renderer), drawPartial(partial.renderer);
  drawWhole.SetOpaqueUnblended(true);
  drawPartial.SetOpaqueUnblended(true);
  StillLayer still(partial.renderer, drawPartial, SDL_PIXELFORMAT_ARGB8888);
  TextWidth widest = WidthsOf(drawPartial);
  auto frame = [](int f) {
    DrawList list = Scene();
    list.world[1].arcStart = 9.0f * f;
    // On the arc's path (its circle's right side), drawn after it.
    list.screen.push_back(Disc({270 + 96, 300}, 12, 0xFFFFFF));
    if (f >= 50) list.screen[0].color = Color::Rgb(0x2288EE);
    return list;
  };
  DrawList shown = frame(0), within;
  drawPartial.Draw(shown, kW, kH);
  int served = 0;
  for (int f = 1; f <= 120; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    DrawList now = frame(f);
    still.Track(shown, now);
    std::vector<SDL_Rect> areas = ChangedAreas(shown, now, kW, kH, widest);
    if (still.DrawAreas(now, kW, kH, areas, widest)) {
      ++served;
    } else {
      for (const SDL_Rect& area : areas) {
        ItemsWithin(now, area, kW, kH, widest, within);
        drawPartial.DrawAreas(within, kW, kH, {area});
      }
    }
    drawWhole.Draw(now, kW, kH);
    std::vector<std::uint32_t> a = whole.Pixels(), b = partial.Pixels();
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    ASSERT_EQ(differing, 0);
    shown = now;
  }
  // Served once the scene stood still a moment; the button's change made the copy again without
  // it, and once more when it stood still again.
  EXPECT_GT(served, 60);
  EXPECT_EQ(still.Builds(), 3);
}

// An area takes only the items that can reach it: a wide card beside a small change stays out,
// as does an arc whose circle would reach the area but whose sweep does not.
TEST(ItemsWithin, LeavesOutWhatCannotReachTheArea) {
  Canvas canvas;
  DrawRenderer draw(canvas.renderer);
  DrawList list = Scene();
  DrawList within;
  // Above the turned card (its corners reach up to y 487), well inside its half diagonal.
  ItemsWithin(list, SDL_Rect{400, 440, 30, 20}, kW, kH, WidthsOf(draw), within);
  EXPECT_TRUE(within.screen.empty());
  ItemsWithin(list, SDL_Rect{400, 540, 30, 20}, kW, kH, WidthsOf(draw), within);
  ASSERT_EQ(within.screen.size(), 1u);
  EXPECT_EQ(within.screen[0].shape, DrawShape::RoundedRect);
  // The arc sweeps 70 degrees anticlockwise from 3 o'clock: the circle's left side is clear.
  Vec2 centre{kW / 2.0f, kH / 2.0f - 3 * kH / 16.0f};
  ItemsWithin(list,
              SDL_Rect{static_cast<int>(centre.x) - 100, static_cast<int>(centre.y) - 5, 10, 10},
              kW, kH, WidthsOf(draw), within);
  for (const DrawItem& item : within.world) EXPECT_NE(item.shape, DrawShape::Arc);
}

TEST(OpaqueUnblended, DrawsTheSamePictureWithinAUnitPerChannel) {
  Canvas blended, unblended;
  DrawRenderer a(blended.renderer), b(unblended.renderer);
  b.SetOpaqueUnblended(true);
  DrawList scene = Scene();
  a.Draw(scene, kW, kH);
  b.Draw(scene, kW, kH);
  std::vector<std::uint32_t> pa = blended.Pixels(), pb = unblended.Pixels();
  int worst = 0;
  for (std::size_t i = 0; i < pa.size(); ++i)
    for (int shift : {0, 8, 16}) {
      int ca = static_cast<int>(pa[i] >> shift & 0xff),
          cb = static_cast<int>(pb[i] >> shift & 0xff);
      worst = std::max(worst, std::abs(ca - cb));
    }
  EXPECT_LE(worst, 1);
}

}  // namespace
