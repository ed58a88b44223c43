// Shape tessellation without SDL: the triangles cover what each shape should, with a soft edge
// about a pixel wide, and nothing outside it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/tessellate.h"

using namespace ringshot::engine;

namespace {

// The coverage a rasteriser would give a point: the alpha interpolated over the triangle that
// holds it (the most opaque, where triangles overlap), 0..1; 0 outside every triangle.
float CoverageAt(const Tessellator& t, Vec2 p) {
  const auto& v = t.Vertices();
  const auto& idx = t.Indices();
  float best = 0;
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
    const Vertex &a = v[idx[i]], &b = v[idx[i + 1]], &c = v[idx[i + 2]];
    float d = (b.position.y - c.position.y) * (a.position.x - c.position.x) +
              (c.position.x - b.position.x) * (a.position.y - c.position.y);
    if (std::abs(d) < 1e-9f) continue;
    float wa = ((b.position.y - c.position.y) * (p.x - c.position.x) +
                (c.position.x - b.position.x) * (p.y - c.position.y)) /
               d;
    float wb = ((c.position.y - a.position.y) * (p.x - c.position.x) +
                (a.position.x - c.position.x) * (p.y - c.position.y)) /
               d;
    float wc = 1 - wa - wb;
    if (wa < -1e-4f || wb < -1e-4f || wc < -1e-4f) continue;
    best = std::max(best, (wa * a.color.a + wb * b.color.a + wc * c.color.a) / 255.0f);
  }
  return best;
}

DrawItem Shape(DrawShape shape) {
  DrawItem item;
  item.shape = shape;
  item.color = Color::Rgb(0xFF8040);
  return item;
}

ItemFrame ScreenAt(Vec2 origin) {
  ItemFrame f;
  f.origin = origin;
  f.scale = 1;
  f.ySign = 1;
  return f;
}

struct Probe {
  Vec2 at;
  float coverage;  // 1 inside, 0 outside
};

void ExpectCoverage(const Tessellator& t, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes)
    EXPECT_NEAR(CoverageAt(t, p.at), p.coverage, 0.02f)
        << "at (" << p.at.x << ", " << p.at.y << ")";
}

TEST(Tessellate, ShapesCoverTheirInsideAndNothingPastTheSoftEdge) {
  const Vec2 o{200, 200};
  {
    SCOPED_TRACE("disc r 50");
    Tessellator t;
    DrawItem d = Shape(DrawShape::Disc);
    d.radius = 50;
    t.Item(d, ScreenAt(o), false, {});
    ExpectCoverage(t, {{o, 1}, {{200, 151}, 1}, {{249, 200}, 1}, {{200, 251}, 0}, {{236, 236}, 0}});
    EXPECT_NEAR(CoverageAt(t, {250, 200}), 0.5f, 0.1f);  // on the rim: half covered
  }
  {
    SCOPED_TRACE("ring r 50, 10 thick");
    Tessellator t;
    DrawItem r = Shape(DrawShape::Ring);
    r.radius = 50;
    r.thickness = 10;
    t.Item(r, ScreenAt(o), false, {});
    ExpectCoverage(t, {{o, 0}, {{245, 200}, 1}, {{200, 155}, 1}, {{235, 200}, 0}, {{252, 200}, 0}});
  }
  {
    SCOPED_TRACE("rounded rect 200 x 100, corner 40");
    Tessellator t;
    DrawItem r = Shape(DrawShape::RoundedRect);
    r.size = {200, 100};
    r.corner = 40;
    t.Item(r, ScreenAt(o), false, {});
    // (104, 154) sits in the square corner the rounding cuts off; (130, 170) is well inside.
    ExpectCoverage(t, {{o, 1}, {{299, 200}, 1}, {{104, 154}, 0}, {{130, 170}, 1}, {{302, 200}, 0}});
  }
  {
    SCOPED_TRACE("line 6 thick with round ends");
    Tessellator t;
    DrawItem l = Shape(DrawShape::Line);
    l.thickness = 6;
    t.Item(l, ScreenAt({100, 100}), false, {300, 100});
    ExpectCoverage(t, {{{200, 100}, 1},
                       {{200, 102}, 1},
                       {{200, 105}, 0},
                       {{302, 100}, 1},
                       {{305, 100}, 0},
                       {{98, 100}, 1}});
  }
  {
    SCOPED_TRACE("triangle, apex up on the screen");
    Tessellator t;
    DrawItem tri = Shape(DrawShape::Triangle);
    tri.size = {100, 100};
    t.Item(tri, ScreenAt(o), false, {});
    ExpectCoverage(t, {{{200, 160}, 1}, {{200, 245}, 1}, {{160, 160}, 0}, {{200, 255}, 0}});
  }
}

TEST(Tessellate, RadialFillGrowsClockwiseFromTheTop) {
  const Vec2 o{200, 200};
  // Probes 30 px out at 45, 135, 225 and 315 degrees clockwise from 12 o'clock.
  const Vec2 probes[4] = {{221, 179}, {221, 221}, {179, 221}, {179, 179}};
  struct Case {
    DrawShape shape;
    float fill;
    int filled;
  };
  for (Case c : {Case{DrawShape::Disc, 0.2f, 1}, Case{DrawShape::Disc, 0.55f, 2},
                 Case{DrawShape::Disc, 0.9f, 4}, Case{DrawShape::Rect, 0.3f, 1},
                 Case{DrawShape::Rect, 0.7f, 3}, Case{DrawShape::Ring, 0.55f, 2}}) {
    SCOPED_TRACE("shape " + std::to_string(static_cast<int>(c.shape)) + " fill " +
                 std::to_string(c.fill));
    Tessellator t;
    DrawItem item = Shape(c.shape);
    item.radius = 50;
    item.thickness = 40;  // a ring from 10 to 50 px: the probes lie in it
    item.size = {100, 100};
    item.fill = c.fill;
    t.Item(item, ScreenAt(o), false, {});
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(CoverageAt(t, probes[i]), i < c.filled ? 1.0f : 0.0f, 0.02f) << "probe " << i;
  }
  // A turned disc or ring turns its filled part: a quarter turn clockwise on the screen moves
  // the first eighth from the 45 degree probe to the 135 degree one.
  for (DrawShape shape : {DrawShape::Disc, DrawShape::Ring}) {
    Tessellator t;
    DrawItem item = Shape(shape);
    item.radius = 50;
    item.thickness = 40;
    item.fill = 0.2f;
    ItemFrame turned = ScreenAt(o);
    turned.rotation = 90;
    t.Item(item, turned, false, {});
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(CoverageAt(t, probes[i]), i == 1 ? 1.0f : 0.0f, 0.02f) << "turned probe " << i;
  }
  Tessellator empty;
  DrawItem none = Shape(DrawShape::Disc);
  none.fill = 0;
  empty.Item(none, ScreenAt(o), false, {});
  EXPECT_TRUE(empty.Indices().empty());
}

TEST(Tessellate, ShapesThinnerThanThePixelFadeInsteadOfVanishing) {
  Tessellator t;
  t.Disc({50, 50}, 0.2f, {255, 255, 255, 255});
  ASSERT_FALSE(t.Indices().empty());
  float peak = CoverageAt(t, {50, 50});
  EXPECT_GT(peak, 0.2f);
  EXPECT_LT(peak, 0.6f);  // 0.2 of a 0.5 px feather's worth of ink, not a solid pixel
}

TEST(Tessellate, WorldFramesPointUpAndTurnLooksButNotTheirUprightParts) {
  // A look with a dot above the centre, one turning with the item and one kept upright.
  Look look;
  LookPart turning;
  turning.kind = LookPart::Kind::Disc;
  turning.at = {0, 0.5f};
  turning.radius = 0.1f;
  turning.color = Color::Rgb(0xFFFFFF);
  LookPart upright = turning;
  upright.upright = true;
  upright.color = Color::Rgb(0x808080, 0.5f);
  look.parts = {turning, upright};

  ItemFrame world;
  world.origin = {100, 100};
  world.scale = 40;     // 40 px per look unit
  world.ySign = -1;     // world y up: the dot lands above the centre on the screen
  world.rotation = 90;  // a quarter turn anticlockwise: "up" swings to the left
  Tessellator t;
  t.LookParts(look, world);
  EXPECT_NEAR(CoverageAt(t, {80, 100}), 1, 0.02f);     // the turning dot, swung left
  EXPECT_NEAR(CoverageAt(t, {100, 80}), 0.5f, 0.03f);  // the upright one stays on top
  EXPECT_NEAR(CoverageAt(t, {100, 120}), 0, 0.02f);
}

TEST(Tessellate, ABigBatchIsHandedOnBeforeItGrowsWithoutBound) {
  Tessellator t;
  int flushes = 0;
  std::size_t largest = 0;
  t.SetOverflow([&] {
    ++flushes;
    largest = std::max(largest, t.Vertices().size());
    t.Clear();
  });
  for (int i = 0; i < 400; ++i) t.Disc({100, 100}, 400, {255, 255, 255, 255});
  EXPECT_GT(flushes, 0);
  EXPECT_LT(largest, 60000u);
  EXPECT_LE(Segments(1e6f, 6.3f), 720);  // a huge circle is still a bounded polygon
  EXPECT_GE(Segments(0.01f, 0.01f), 3);
}

TEST(Tessellate, EightBitColoursSurviveTheTripThroughColor) {
  for (int v = 0; v < 256; ++v) {
    auto u = static_cast<std::uint8_t>(v);
    Rgba8 c{u, static_cast<std::uint8_t>(255 - v), u, static_cast<std::uint8_t>(v / 2)};
    ASSERT_EQ(ToRgba8(ToColor(c)), c) << v;
  }
}

}  // namespace
