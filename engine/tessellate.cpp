/*
 * Turns draw items and looks into one shared batch of coloured vertices and triangle indices, in
 * output pixels. Item resolves size, angles and fill through the ItemFrame and calls the shape
 * methods; a sprite with a look goes through LookParts first. Solid shapes end in Polygon or Band,
 * which fade the colour to zero alpha across the edge, while caps and gradients append their own
 * triangles. Each appending method takes the current vertex count as its index base, so the batch
 * may be cleared between shapes but not inside one. Polygon and Band therefore test for overflow
 * last.
 */
#include "engine/tessellate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ringshot::engine {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;
constexpr float kTop = -kPi / 2;  // output-pixel angle of 12 o'clock (y down)
// Compared after a whole shape has been added, so a batch can pass this number by that shape's
// vertices.
constexpr std::size_t kBatchVertices = 50000;

Vec2 Polar(Vec2 c, float r, float a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }
float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

// Angle clockwise from 12 o'clock on the output, in [0, 2pi).
float ClockAngle(Vec2 centre, Vec2 p) {
  // Passing x first and negating y puts zero at the top with angles growing clockwise: a point to
  // the right gives pi/2, one to the left gives -pi/2, which wraps to 3pi/2.
  float a = std::atan2(p.x - centre.x, -(p.y - centre.y));
  return a < 0 ? a + kTwoPi : a;
}

// Where a ray from the centre at a clock angle leaves an outline that is star-shaped around it.
Vec2 RayHit(const std::vector<Vec2>& outline, Vec2 c, float clockAngle) {
  Vec2 d{std::sin(clockAngle), -std::cos(clockAngle)};
  float best = -1;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    Vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
    // Solves c + t*d = a + s*e for this edge. Since d has length 1, t is the distance from the
    // centre in pixels; s runs from 0 to 1 along the edge.
    Vec2 e = Sub(b, a), ac = Sub(a, c);
    float den = Cross(d, e);
    // An edge parallel to the ray would divide by almost zero; the neighbouring edges supply the
    // hit at its ends.
    if (std::abs(den) < 1e-9f) continue;
    float t = Cross(ac, e) / den;
    float s = Cross(ac, d) / den;
    // The slack on s keeps a ray through a corner from slipping between the two edges that meet
    // there.
    if (t >= 0 && s >= -1e-4f && s <= 1 + 1e-4f) best = std::max(best, t);
  }
  if (best < 0) return c;
  return {c.x + d.x * best, c.y + d.y * best};
}

// The part of an outline inside the radial fill: the wedge from 12 o'clock, clockwise.
std::vector<Vec2> ClipToFill(const std::vector<Vec2>& outline, Vec2 c, float fill) {
  float end = std::clamp(fill, 0.0f, 1.0f) * kTwoPi;
  std::vector<std::pair<float, Vec2>> inside;
  for (Vec2 p : outline) {
    float a = ClockAngle(c, p);
    // Corners lying on either boundary ray are dropped because RayHit adds those two points below;
    // keeping them would give near duplicates.
    if (a > 1e-4f && a < end - 1e-4f) inside.push_back({a, p});
  }
  // The outline may start anywhere and wind either way, depending on ySign, so the corners are put
  // in clockwise order before the wedge is built.
  std::sort(inside.begin(), inside.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  // For an upright square at fill 0.25 the result is the centre, the middle of the top edge, the
  // top right corner and the middle of the right edge.
  std::vector<Vec2> out{c, RayHit(outline, c, 0)};
  for (auto& [a, p] : inside) out.push_back(p);
  out.push_back(RayHit(outline, c, end));
  return out;
}

}  // namespace

// Rotation happens in local space, before the y flip, so the same angle turns the opposite way on
// the output when ySign is -1.
Vec2 ItemFrame::ToOutput(Vec2 local) const {
  Vec2 v = rotation != 0 ? Rotate(local, rotation) : local;
  return {origin.x + v.x * scale, origin.y + ySign * v.y * scale};
}

// A chord over angle s strays r * (1 - cos(s / 2)) from its arc; setting that to 0.25 and solving
// for s gives the step. At radius 100 the step is about 0.141 rad, so a full turn takes 45
// segments.
int Segments(float radiusPx, float sweepRad) {
  float r = std::max(radiusPx, 0.5f);
  float step = 2 * std::acos(std::max(1 - 0.25f / r, -1.0f));
  // This floor limits a full turn to 315 segments however large the radius gets. The lower clamp
  // of 3 below keeps even a tiny full disc a real polygon.
  step = std::max(step, 0.02f);
  return std::clamp(static_cast<int>(std::ceil(std::abs(sweepRad) / step)), 3, 720);
}

// The callback is expected to empty the batch through Clear. Without a callback the batch simply
// keeps growing.
void Tessellator::CheckOverflow() {
  if (m_vertices.size() > kBatchVertices && m_overflow) m_overflow();
}

void Tessellator::Item(const DrawItem& item, const ItemFrame& frameIn, bool world, Vec2 lineEnd) {
  Rgba8 color = ToRgba8(item.color);
  // This tests the item's own colour, so a sprite with zero alpha draws nothing even though its
  // look's parts carry their own colours.
  if (color.a == 0 || item.shape == DrawShape::Text) return;
  // Copied because the Sprite case changes the scale before passing the frame on.
  ItemFrame frame = frameIn;
  Vec2 c = frame.origin;
  float fill = std::clamp(item.fill, 0.0f, 1.0f);
  if (fill <= 0) return;
  bool partial = fill < 0.999f;
  // A turned disc or ring turns its filled part with it (output angles grow clockwise).
  float fillStart = kTop + frame.ySign * frame.rotation * kDeg2Rad;

  switch (item.shape) {
    case DrawShape::Disc: {
      float r = item.radius * frame.scale;
      if (partial)
        Pie(c, r, fillStart, fill * kTwoPi, color);
      else
        Disc(c, r, color);
      break;
    }
    case DrawShape::Ring: {
      // A ring's radius is its outer edge, an arc's is its centre line. With radius 40, thickness
      // 10 and scale 2, a ring covers 60 to 80 pixels and an arc 70 to 90.
      float outer = item.radius * frame.scale;
      float inner = std::max(outer - item.thickness * frame.scale, 0.0f);
      Band(c, inner, outer, partial ? fillStart : kTop, (partial ? fill : 1) * kTwoPi, color);
      break;
    }
    case DrawShape::Arc: {
      float mid = item.radius * frame.scale;
      float half = item.thickness * frame.scale / 2;
      // Both angles take the sign of ySign, so an arc that runs counter-clockwise in a y-up world
      // still does so on the output, where angles grow clockwise.
      float sweep = frame.ySign * item.arcSweep * kDeg2Rad;
      float start = frame.ySign * item.arcStart * kDeg2Rad;
      // A full turn has no ends, and caps would overlap the band and show as darker spots in a
      // translucent colour.
      if (std::abs(sweep) >= kTwoPi - 1e-4f) {
        Band(c, mid - half, mid + half, 0, kTwoPi, color);
        break;
      }
      if (std::abs(sweep) < 1e-5f) break;
      Band(c, mid - half, mid + half, start, sweep, color);
      // Each cap faces away from the band along its tangent. For a sweep of +90 degrees from 0,
      // the first cap sits at the right and faces up, the second sits at the bottom and faces
      // left.
      float dir = sweep > 0 ? 1.0f : -1.0f;
      Cap(Polar(c, mid, start), half, start - dir * kPi / 2, color);
      Cap(Polar(c, mid, start + sweep), half, start + sweep + dir * kPi / 2, color);
      break;
    }
    case DrawShape::Rect:
    case DrawShape::RoundedRect: {
      float hw = item.size.x / 2, hh = item.size.y / 2;
      if (hw <= 0 || hh <= 0) break;
      std::vector<Vec2> outline;
      // The corner radius cannot pass half of either side. A 100 by 40 rectangle with corner 30
      // gets 20, which makes its short ends half circles.
      float corner = item.shape == DrawShape::RoundedRect ? std::min({item.corner, hw, hh}) : 0;
      if (corner * frame.scale < 0.3f) {
        for (Vec2 v : {Vec2{-hw, -hh}, Vec2{hw, -hh}, Vec2{hw, hh}, Vec2{-hw, hh}})
          outline.push_back(frame.ToOutput(v));
      } else {
        int seg = Segments(corner * frame.scale, kPi / 2);
        const Vec2 centres[4] = {{hw - corner, hh - corner},
                                 {-hw + corner, hh - corner},
                                 {-hw + corner, -hh + corner},
                                 {hw - corner, -hh + corner}};
        // Quarter k runs from k * 90 to (k + 1) * 90 degrees around centres[k], so the array order
        // must match the angles. Arcs that meet when a side is fully rounded repeat a point, which
        // Polygon removes.
        for (int k = 0; k < 4; ++k)
          for (int i = 0; i <= seg; ++i) {
            float a = (k + static_cast<float>(i) / seg) * kPi / 2;
            Vec2 v = centres[k] + Vec2{corner * std::cos(a), corner * std::sin(a)};
            outline.push_back(frame.ToOutput(v));
          }
      }
      if (partial)
        Polygon(ClipToFill(outline, c, fill), c, color);
      else
        Polygon(outline, c, color);
      break;
    }
    case DrawShape::Triangle: {
      float hw = item.size.x / 2, hh = item.size.y / 2;
      // Apex up on the output whichever way local y points.
      std::vector<Vec2> tri{frame.ToOutput({0, -frame.ySign * hh}),
                            frame.ToOutput({hw, frame.ySign * hh}),
                            frame.ToOutput({-hw, frame.ySign * hh})};
      Vec2 mid{(tri[0].x + tri[1].x + tri[2].x) / 3, (tri[0].y + tri[1].y + tri[2].y) / 3};
      Polygon(tri, mid, color);
      break;
    }
    case DrawShape::Line: {
      Vec2 a = c;
      Vec2 b = lineEnd;
      float half = item.thickness * frame.scale / 2;
      // Lines under one pixel are drawn one pixel wide and faded by the missing share: a thickness
      // of 0.5 gives half 0.25 and a factor of 0.5.
      if (half < kFeather) {
        color = Faded(color, half / kFeather);
        half = kFeather;
      }
      float len = std::hypot(b.x - a.x, b.y - a.y);
      // Two coinciding ends give no usable direction for the capsule.
      if (len < 1e-3f) {
        Disc(a, half, color);
        break;
      }
      float dirAngle = std::atan2(b.y - a.y, b.x - a.x);
      int seg = Segments(half, kPi);
      // Half a circle around b, then half around a; the joins between them form the straight
      // sides. A single outline keeps a translucent line free of overlaps.
      std::vector<Vec2> capsule;
      for (int i = 0; i <= seg; ++i)
        capsule.push_back(Polar(b, half, dirAngle - kPi / 2 + kPi * i / seg));
      for (int i = 0; i <= seg; ++i)
        capsule.push_back(Polar(a, half, dirAngle + kPi / 2 + kPi * i / seg));
      Polygon(capsule, {(a.x + b.x) / 2, (a.y + b.y) / 2}, color);
      break;
    }
    case DrawShape::Sprite: {
      float r = item.radius;
      // A screen sprite fits the smaller side of its box: 60 by 40 gives r 20, and at frame scale
      // 2 one look unit becomes 40 pixels.
      if (!world && item.size.x > 0 && item.size.y > 0) r = std::min(item.size.x, item.size.y) / 2;
      frame.scale *= r;  // the look is drawn on a unit disc
      if (item.look)
        LookParts(*item.look, frame);
      else
        Disc(c, frame.scale, color);
      break;
    }
    case DrawShape::Text: break;
    case DrawShape::Picture: break;  // the backend copies pixels itself
  }
}

// Parts are appended in list order, so later ones lie over earlier ones when the triangles are
// drawn in order.
void Tessellator::LookParts(const Look& look, const ItemFrame& frame) {
  const float px = frame.scale;  // output pixels per look unit
  const Vec2 c = frame.origin;
  ItemFrame upright = frame;
  upright.rotation = 0;
  // Look units have y up; the frame's local y points whichever way its item's does.
  auto at = [&](Vec2 p, bool keepUpright) {
    // The negated ySign cancels the one in ToOutput, so a positive look y goes up on the output in
    // both conventions.
    return (keepUpright ? upright : frame).ToOutput({p.x, -frame.ySign * p.y});
  };
  for (const LookPart& part : look.parts) {
    Rgba8 col = ToRgba8(part.color);
    switch (part.kind) {
      case LookPart::Kind::Disc: Disc(at(part.at, part.upright), part.radius * px, col); break;
      case LookPart::Kind::Wedge: {
        // Angles in the look's own turn (degrees clockwise from its top).
        float fromDeg = part.fromDeg, toDeg = part.toDeg;
        std::vector<Vec2> pts{c};
        int seg = Segments(px, (toDeg - fromDeg) * kDeg2Rad);
        for (int i = 0; i <= seg; ++i) {
          float a = (fromDeg + (toDeg - fromDeg) * i / seg) * kDeg2Rad;
          // Sine for x and cosine for y make 0 degrees the top and 90 the right side.
          pts.push_back(at({std::sin(a), std::cos(a)}, part.upright));
        }
        Polygon(pts, c, col);
        break;
      }
      case LookPart::Kind::Slice: {
        float lo = part.low, hi = part.high;
        std::vector<Vec2> pts;
        int seg = Segments(px, kPi) / 2 + 2;
        // Heights on the unit disc become angles above the horizontal. The outline climbs the
        // right rim from low to high, then descends the left rim; with high at 1 both sides meet
        // at the top and Polygon merges the repeated point.
        float a0 = std::asin(std::clamp(lo, -1.0f, 1.0f)),
              a1 = std::asin(std::clamp(hi, -1.0f, 1.0f));
        for (int side : {1, -1})
          for (int i = 0; i <= seg; ++i) {
            float a = side > 0 ? a0 + (a1 - a0) * i / seg : a1 + (a0 - a1) * i / seg;
            float y = std::sin(a), x = side * std::cos(a);
            pts.push_back(at({x, y}, part.upright));
          }
        Vec2 mid = (part.upright ? upright : frame).ToOutput({0, -frame.ySign * (lo + hi) / 2});
        Polygon(pts, mid, col);
        break;
      }
      case LookPart::Kind::Polygon: {
        std::vector<Vec2> pts;
        pts.reserve(part.points.size());
        for (Vec2 p : part.points) pts.push_back(at(p, part.upright));
        // The part's own position serves as the fan centre, so straight lines from it to each
        // point must stay inside the outline.
        Polygon(pts, at(part.at, part.upright), col);
        break;
      }
      case LookPart::Kind::Ring: Band(c, part.inner * px, part.outer * px, 0, kTwoPi, col); break;
      case LookPart::Kind::RadialGradient:
        RadialGradient(at(part.at, part.upright), part.radius * px, col, ToRgba8(part.outerColor));
        break;
      case LookPart::Kind::GradientBand: {
        float inner = part.inner * px, outer = part.outer * px;
        // Pulls the rim in by half a pixel. If that leaves no width, GradientBand draws nothing.
        if (part.insideEdge) outer = std::max(outer - kFeather, inner);
        GradientBand(c, inner, outer, col, ToRgba8(part.outerColor));
        break;
      }
    }
  }
}

// Builds a triangle fan around fanCentre plus a soft rim. The outline may wind either way but must
// be star-shaped around fanCentre. With n distinct points it adds 1 + 2n vertices and 3n
// triangles, so a square takes 9 and 12.
void Tessellator::Polygon(const std::vector<Vec2>& input, Vec2 fanCentre, Rgba8 color) {
  std::vector<Vec2> pts;
  pts.reserve(input.size());
  // Neighbouring points closer than this are merged, since normal divides by the edge length. The
  // loop after it does the same for the last point against the first.
  for (Vec2 p : input)
    if (pts.empty() || std::abs(p.x - pts.back().x) + std::abs(p.y - pts.back().y) > 1e-3f)
      pts.push_back(p);
  while (pts.size() > 1 &&
         std::abs(pts.front().x - pts.back().x) + std::abs(pts.front().y - pts.back().y) <= 1e-3f)
    pts.pop_back();
  std::size_t n = pts.size();
  if (n < 3) return;
  float area = 0;
  for (std::size_t i = 0; i < n; ++i) area += Cross(pts[i], pts[(i + 1) % n]);
  // The sign of the area gives the winding, which turns the edge normals outward for both
  // directions.
  float side = area > 0 ? 1.0f : -1.0f;

  auto normal = [&](Vec2 a, Vec2 b) {
    float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    return Vec2{side * dy / len, -side * dx / len};
  };
  // Keeps red, green and blue, so the rim changes in alpha alone instead of darkening.
  Rgba8 clear = color;
  clear.a = 0;
  int base = static_cast<int>(m_vertices.size());
  m_vertices.push_back({fanCentre, color});
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 n0 = normal(pts[(i + n - 1) % n], pts[i]);
    Vec2 n1 = normal(pts[i], pts[(i + 1) % n]);
    Vec2 m{n0.x + n1.x, n0.y + n1.y};
    float mlen = std::hypot(m.x, m.y);
    // Opposite normals, where the outline doubles back on itself, cancel out and leave no bisector
    // to normalise.
    if (mlen < 1e-4f) m = n1, mlen = 1;
    m = {m.x / mlen, m.y / mlen};
    // Dividing by the cosine moves each edge by exactly half a pixel: a right angle needs 0.707
    // along its bisector. The 0.35 limit stops sharp corners from spiking beyond about 1.43
    // pixels.
    float miter = kFeather / std::max(m.x * n1.x + m.y * n1.y, 0.35f);
    m_vertices.push_back({{pts[i].x - m.x * miter, pts[i].y - m.y * miter}, color});
    m_vertices.push_back({{pts[i].x + m.x * miter, pts[i].y + m.y * miter}, clear});
  }
  for (std::size_t i = 0; i < n; ++i) {
    int in0 = base + 1 + static_cast<int>(2 * i), out0 = in0 + 1;
    int in1 = base + 1 + static_cast<int>(2 * ((i + 1) % n)), out1 = in1 + 1;
    m_indices.insert(m_indices.end(), {base, in0, in1, in0, out0, out1, in0, out1, in1});
  }
  CheckOverflow();
}

void Tessellator::Disc(Vec2 centre, float radius, Rgba8 color) {
  Pie(centre, radius, 0, kTwoPi, color);
}

// A partial pie includes the centre in its outline, so its straight sides get a soft edge too. A
// full turn leaves out both the centre and the last point, which would repeat the first.
void Tessellator::Pie(Vec2 centre, float radius, float startRad, float sweepRad, Rgba8 color) {
  if (radius < kFeather) {
    color = Faded(color, radius / kFeather);
    radius = kFeather;
  }
  bool full = std::abs(sweepRad) >= kTwoPi - 1e-4f;
  int seg = Segments(radius, sweepRad);
  std::vector<Vec2> pts;
  if (!full) pts.push_back(centre);
  for (int i = 0; i < (full ? seg : seg + 1); ++i)
    pts.push_back(Polar(centre, radius, startRad + sweepRad * i / seg));
  Polygon(pts, centre, color);
}

void Tessellator::Band(Vec2 centre, float innerRadius, float outerRadius, float startRad,
                       float sweepRad, Rgba8 color) {
  // Closer in than this, the inner fade would need a negative radius, so the hole is dropped and a
  // pie drawn.
  if (innerRadius <= kFeather) return Pie(centre, outerRadius, startRad, sweepRad, color);
  float thick = outerRadius - innerRadius;
  if (thick <= 0) return;
  if (thick < 2 * kFeather) {  // thinner than the soft edge: fade instead of vanishing
    color = Faded(color, thick / (2 * kFeather));
    float mid = (innerRadius + outerRadius) / 2;
    innerRadius = mid - kFeather;
    outerRadius = mid + kFeather;
  }
  bool full = std::abs(sweepRad) >= kTwoPi - 1e-4f;
  int seg = Segments(outerRadius, sweepRad);
  int count = full ? seg : seg + 1;
  // Four rings carry alpha 0, full, full, 0. A band from 60 to 80 puts them at 59.5, 60.5, 79.5
  // and 80.5.
  const float radii[4] = {innerRadius - kFeather, innerRadius + kFeather, outerRadius - kFeather,
                          outerRadius + kFeather};
  Rgba8 clear = color;
  clear.a = 0;
  int base = static_cast<int>(m_vertices.size());
  for (int i = 0; i < count; ++i) {
    float a = startRad + sweepRad * i / seg;
    for (int k = 0; k < 4; ++k)
      m_vertices.push_back({Polar(centre, radii[k], a), (k == 0 || k == 3) ? clear : color});
  }
  for (int i = 0; i < seg; ++i) {
    // With a full turn count equals seg, and the modulo joins the last column to the first. A
    // partial band has one extra column, so it never wraps.
    int a = base + 4 * i, b = base + 4 * ((i + 1) % count);
    for (int k = 0; k < 3; ++k)
      m_indices.insert(m_indices.end(), {a + k, a + k + 1, b + k + 1, a + k, b + k + 1, b + k});
  }
  CheckOverflow();
}

// The flat side ends without a fade, matching the hard end of the band it continues.
void Tessellator::Cap(Vec2 centre, float radius, float facingRad, Rgba8 color) {
  if (radius <= 0) return;
  int seg = Segments(radius, kPi);
  float inner = std::max(radius - kFeather, 0.0f), outer = radius + kFeather;
  Rgba8 clear = color;
  clear.a = 0;
  int base = static_cast<int>(m_vertices.size());
  m_vertices.push_back({centre, color});
  for (int i = 0; i <= seg; ++i) {
    float a = facingRad - kPi / 2 + kPi * i / seg;
    m_vertices.push_back({Polar(centre, inner, a), color});
    m_vertices.push_back({Polar(centre, outer, a), clear});
  }
  for (int i = 0; i < seg; ++i) {
    int in0 = base + 1 + 2 * i, in1 = in0 + 2;
    m_indices.insert(m_indices.end(), {base, in0, in1, in0, in0 + 1, in1 + 1, in0, in1 + 1, in1});
  }
}

// The colour blends linearly from centre to rim and stops there; no soft edge is added, so a
// smooth finish needs an outer colour with zero alpha.
void Tessellator::RadialGradient(Vec2 centre, float radius, Rgba8 inner, Rgba8 outer) {
  int seg = Segments(radius, kTwoPi);
  int base = static_cast<int>(m_vertices.size());
  m_vertices.push_back({centre, inner});
  for (int i = 0; i < seg; ++i)
    m_vertices.push_back({Polar(centre, radius, kTwoPi * i / seg), outer});
  for (int i = 0; i < seg; ++i)
    m_indices.insert(m_indices.end(), {base, base + 1 + i, base + 1 + (i + 1) % seg});
}

void Tessellator::GradientBand(Vec2 centre, float innerRadius, float outerRadius, Rgba8 inner,
                               Rgba8 outer) {
  if (outerRadius <= innerRadius) return;
  int seg = Segments(outerRadius, kTwoPi);
  int base = static_cast<int>(m_vertices.size());
  for (int i = 0; i < seg; ++i) {
    float a = kTwoPi * i / seg;
    m_vertices.push_back({Polar(centre, innerRadius, a), inner});
    m_vertices.push_back({Polar(centre, outerRadius, a), outer});
  }
  // Each column holds an inner and an outer vertex, and the modulo closes the ring.
  for (int i = 0; i < seg; ++i) {
    int a = base + 2 * i, b = base + 2 * ((i + 1) % seg);
    m_indices.insert(m_indices.end(), {a, a + 1, b + 1, a, b + 1, b});
  }
}

}  // namespace ringshot::engine
