/*
 * Works out which output pixels can differ between two draw lists, so that a frame need not be
 * redrawn whole. Placer turns an item into a bounding box in output pixels. ChangedAreas compares
 * two lists through it, ItemsWithin picks the items that touch an area, and ItemBoxes lists a box
 * for each item. The bounds must follow DrawRenderer's placement: a box too large costs only time,
 * but one too small leaves stale pixels. Any change to how an item is drawn needs its counterpart
 * here.
 */
#include "engine/sdl/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/sdl/letterbox.h"

namespace ringshot::engine::sdl {
namespace {

constexpr float kPad = 3;  // output pixels around every bound: soft edges and rounding
constexpr std::size_t kMaxAreas = 6;
constexpr double kWholeShare = 0.6;  // above this share of the output, redraw it all

// A box without width or height is empty, and {0, 0, 0, 0} stands for an item that leaves no
// pixels.
struct Bounds {
  float x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Bounds Around(Vec2 c, float r) { return {c.x - r, c.y - r, c.x + r, c.y + r}; }
Bounds Box(Vec2 c, float halfW, float halfH) {
  return {c.x - halfW, c.y - halfH, c.x + halfW, c.y + halfH};
}

// A w × h box turned by `degrees` about its centre: the half extents of what it covers.
Vec2 TurnedHalf(Vec2 size, float degrees) {
  // Sizes can be negative, as a mirrored object's scale keeps its sign, so only their magnitude
  // counts.
  float hw = std::abs(size.x) / 2, hh = std::abs(size.y) / 2;
  if (degrees == 0) return {hw, hh};
  Vec2 x = Rotate({hw, 0}, degrees), y = Rotate({0, hh}, degrees);
  // Adds the reach of both turned half axes. A 4 × 2 box turned by 90 degrees has half axes (0, 2)
  // and (-1, 0), which gives half extents of 1 and 2. The direction of the turn makes no
  // difference.
  return {std::abs(x.x) + std::abs(y.x), std::abs(x.y) + std::abs(y.y)};
}

// The centre line of an arc from `start` through `sweep` (output radians, as the tessellator
// turns them) around c: its end points and every quarter of the circle it passes.
Bounds ArcLine(Vec2 c, float radius, float start, float sweep) {
  float from = std::min(start, start + sweep), to = std::max(start, start + sweep);
  auto at = [&](float a) { return Vec2{c.x + radius * std::cos(a), c.y + radius * std::sin(a)}; };
  Vec2 a = at(from), b = at(to);
  Bounds out{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  // An arc can bulge past both its ends. From 45 to 135 degrees the ends are level, but the loop
  // starts at the next quarter, 90, and adds that point; 180 is past the end and stops it.
  for (float q = std::ceil(from / kQuarter) * kQuarter; q <= to; q += kQuarter) {
    Vec2 p = at(q);
    out = {std::min(out.x0, p.x), std::min(out.y0, p.y), std::max(out.x1, p.x),
           std::max(out.y1, p.y)};
  }
  return out;
}

Bounds Union(Bounds a, Bounds b) {
  // An empty box must not take part, or its zeros would stretch the result to the corner of the
  // output.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// How far a look reaches from its centre, in look units (its disc's radius is 1).
float LookReach(const Look& look) {
  // The look's own disc is the least reach. A part disc of radius 0.8 set 0.5 from the centre
  // raises it to 1.3.
  float reach = 1;
  for (const LookPart& p : look.parts) {
    float at = std::hypot(p.at.x, p.at.y);
    switch (p.kind) {
      case LookPart::Kind::Disc:
      case LookPart::Kind::RadialGradient: reach = std::max(reach, at + p.radius); break;
      case LookPart::Kind::Ring:
      case LookPart::Kind::GradientBand: reach = std::max(reach, p.outer); break;
      case LookPart::Kind::Polygon:
        for (Vec2 v : p.points) reach = std::max(reach, std::hypot(v.x, v.y));
        break;
      default: break;
    }
  }
  return reach;
}

class Placer {
 public:
  Placer(const CameraView& camera, int w, int h, const TextWidth& widest)
      : m_box(ComputeLetterbox(static_cast<float>(w), static_cast<float>(h))), m_widest(widest) {
    // An orthographic size near zero would divide by zero below, so 8 takes its place.
    float ortho = camera.orthographicSize > 1e-4f ? camera.orthographicSize : 8.0f;
    // The orthographic size is half the visible height: at 8, the reference height spans 16 world
    // units.
    m_worldScale = kReferenceHeight / (2 * ortho) * m_box.scale;
    m_camera = camera.center;
  }

  // Where the item can leave pixels, in output pixels; the same placement the renderer uses.
  Bounds Of(const DrawItem& item, bool world) const {
    // The same test by which DrawRenderer::DrawItem skips an item, so both agree on what is
    // invisible.
    if (ToRgba8(item.color).a == 0) return {0, 0, 0, 0};
    float scale = world ? m_worldScale : m_box.scale;
    Vec2 c = world ? WorldToOutput(item.center) : m_box.ToOutput(item.center);
    switch (item.shape) {
      case DrawShape::Disc:
      case DrawShape::Ring: return Around(c, item.radius * scale);
      case DrawShape::Arc: {
        // Rounded ends and the band stay within half the thickness of the centre line.
        float half = std::abs(item.thickness) / 2 * scale;
        float sweep = item.arcSweep * kDeg2Rad;
        // A full turn is a plain circle, so the end points need no working out.
        if (std::abs(sweep) >= 2 * std::numbers::pi_v<float> - 1e-4f)
          return Around(c, item.radius * scale + half);
        // World y points up and output y down, so world angles change sign: a world arc from 0 to
        // 90 degrees becomes 0 to -90, still above its centre.
        float ySign = world ? -1.0f : 1.0f;
        Bounds line =
            ArcLine(c, item.radius * scale, ySign * item.arcStart * kDeg2Rad, ySign * sweep);
        return {line.x0 - half, line.y0 - half, line.x1 + half, line.y1 + half};
      }
      case DrawShape::Rect:
      case DrawShape::RoundedRect:
      case DrawShape::Triangle: {
        Vec2 half = TurnedHalf(item.size, item.rotation);
        return Box(c, half.x * scale, half.y * scale);
      }
      case DrawShape::Picture: {
        if (world) return {0, 0, 0, 0};
        // Pictures are drawn upright: their rectangle, or their disc when round.
        Bounds box = Box(c, std::abs(item.size.x) / 2 * scale, std::abs(item.size.y) / 2 * scale);
        return item.round ? Union(box, Around(c, item.radius * scale)) : box;
      }
      case DrawShape::Line: {
        Vec2 e = world ? WorldToOutput(item.end) : m_box.ToOutput(item.end);
        float half = std::abs(item.thickness) * scale / 2 + 1;
        return {std::min(c.x, e.x) - half, std::min(c.y, e.y) - half, std::max(c.x, e.x) + half,
                std::max(c.y, e.y) + half};
      }
      case DrawShape::Sprite: {
        float r = item.radius;
        // A screen sprite with a size fits its smaller side: 40 × 60 gives a radius of 20. World
        // sprites go by their radius.
        if (!world && item.size.x > 0 && item.size.y > 0)
          r = std::min(item.size.x, item.size.y) / 2;
        return Around(c, r * scale * (item.look ? LookReach(*item.look) : 1));
      }
      case DrawShape::Text: return TextBounds(item, world, c);
    }
    return {0, 0, 0, 0};
  }

 private:
  Vec2 WorldToOutput(Vec2 p) const {
    // The camera's centre lands in the middle of the letterbox; y is subtracted because the output
    // counts downwards.
    return {m_box.offsetX + m_box.width / 2 + (p.x - m_camera.x) * m_worldScale,
            m_box.offsetY + m_box.height / 2 - (p.y - m_camera.y) * m_worldScale};
  }

  // Measured at the full size: text that shrinks into its box only gets narrower.
  Bounds TextBounds(const DrawItem& item, bool world, Vec2 c) const {
    if (item.text.empty()) return {0, 0, 0, 0};
    float pixels = item.fontSize * (world ? m_worldScale : m_box.scale);
    // The rounding and limits match DrawRenderer::DrawText, so the width is measured at the size
    // the text starts from there.
    int size = std::clamp(static_cast<int>(std::lround(pixels)), 4, 400);
    int lines = 1 + static_cast<int>(std::count(item.text.begin(), item.text.end(), '\n'));
    // Leaves slack beyond the measured width and line height: at size 40, 10 pixels more in width
    // and 60 in height for each line.
    float w = static_cast<float>(m_widest(item.text, size, item.bold)) + 2 * size / 8.0f;
    float h = static_cast<float>(lines) * size * 1.5f;
    float x = c.x - w / 2;
    if (!world) {
      float boxX = c.x - item.size.x * m_box.scale / 2;
      float boxW = item.size.x * m_box.scale;
      if (item.align == TextAlign::Left) x = boxX;
      if (item.align == TextAlign::Right) x = boxX + boxW - w;
    }
    // Turned text is bounded by the circle through its corners, which holds at any angle: 30 × 40
    // gives a radius of 25 about the text's own middle.
    if (item.rotation != 0) return Around({x + w / 2, c.y}, std::hypot(w, h) / 2);
    return {x, c.y - h / 2, x + w, c.y + h / 2};
  }

  Letterbox m_box;
  float m_worldScale = 1;
  Vec2 m_camera{};
  // Held by reference, so a Placer must not outlive the function it was given. Each one here is
  // local to a single call.
  const TextWidth& m_widest;
};

bool Overlap(const SDL_Rect& a, const SDL_Rect& b) {
  // Strict comparisons: rectangles that only share an edge have no pixel in common and stay apart.
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

SDL_Rect Merge(const SDL_Rect& a, const SDL_Rect& b) {
  int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void ItemsWithin(const DrawList& list, const SDL_Rect& area, int outputWidth, int outputHeight,
                 const TextWidth& widest, DrawList& out) {
  // The output list is emptied before the input is read, so the two must be different objects.
  // Items keep their order, and with it what covers what.
  out.Clear();
  out.camera = list.camera;
  Placer place(list.camera, outputWidth, outputHeight, widest);
  // The item bounds come without padding, so the area is widened by it instead.
  float x0 = static_cast<float>(area.x) - kPad, y0 = static_cast<float>(area.y) - kPad;
  float x1 = static_cast<float>(area.x + area.w) + kPad,
        y1 = static_cast<float>(area.y + area.h) + kPad;
  auto keep = [&](const std::vector<DrawItem>& from, std::vector<DrawItem>& to, bool world) {
    for (const DrawItem& item : from) {
      Bounds b = place.Of(item, world);
      if (!b.empty() && b.x0 < x1 && x0 < b.x1 && b.y0 < y1 && y0 < b.y1) to.push_back(item);
    }
  };
  keep(list.world, out.world, true);
  keep(list.screen, out.screen, false);
}

std::vector<ItemBox> ItemBoxes(const DrawList& list, int outputWidth, int outputHeight,
                               const TextWidth& widest) {
  Placer place(list.camera, outputWidth, outputHeight, widest);
  std::vector<ItemBox> out;
  out.reserve(list.world.size() + list.screen.size());
  auto add = [&](const std::vector<DrawItem>& items, bool world) {
    for (const DrawItem& item : items) {
      Bounds b = place.Of(item, world);
      // An item that draws nothing still gets a default box, so positions match the lists: world
      // item i is box i, and screen item i follows after all the world items.
      out.push_back(b.empty() ? ItemBox{}
                              : ItemBox{b.x0 - kPad, b.y0 - kPad, b.x1 + kPad, b.y1 + kPad});
    }
  };
  add(list.world, true);
  add(list.screen, false);
  return out;
}

// Returns the areas to redraw, none when the lists match. An area has to be painted with
// everything in it, not just the items that changed.
std::vector<SDL_Rect> ChangedAreas(const DrawList& before, const DrawList& now, int outputWidth,
                                   int outputHeight, const TextWidth& widest) {
  SDL_Rect whole{0, 0, std::max(outputWidth, 0), std::max(outputHeight, 0)};
  // A different camera can move every world item or change the background, so nothing of the old
  // frame is kept.
  if (!(before.camera == now.camera)) return {whole};

  Placer place(now.camera, outputWidth, outputHeight, widest);
  std::vector<SDL_Rect> areas;
  auto mark = [&](Bounds b) {
    if (b.empty()) return;
    // Rounds outwards after padding: bounds from 10.4 to 20.2 become 7.4 to 23.2, and so pixels 7
    // to 24, a width of 17. Parts off the output are cut away.
    SDL_Rect r{static_cast<int>(std::floor(b.x0 - kPad)), static_cast<int>(std::floor(b.y0 - kPad)),
               0, 0};
    r.w = static_cast<int>(std::ceil(b.x1 + kPad)) - r.x;
    r.h = static_cast<int>(std::ceil(b.y1 + kPad)) - r.y;
    SDL_Rect clipped;
    if (SDL_IntersectRect(&r, &whole, &clipped)) areas.push_back(clipped);
  };
  auto add = [&](const std::vector<DrawItem>& was, const std::vector<DrawItem>& is, bool world) {
    if (was.size() == is.size()) {
      // With equal counts, items are paired by position. Both places are marked: the old one to be
      // cleared, the new one to be drawn.
      for (std::size_t i = 0; i < is.size(); ++i)
        if (!(was[i] == is[i])) mark(Union(place.Of(was[i], world), place.Of(is[i], world)));
      return;
    }
    // Items came or went: the same runs at both ends stay, everything between changed.
    std::size_t shorter = std::min(was.size(), is.size());
    // Going from A B C D to A X B C D gives a head of 1 and a tail of 3, so only X is marked. The
    // tail stops at the shorter list less the head, so that no item is counted in both runs.
    std::size_t head = 0, tail = 0;
    while (head < shorter && was[head] == is[head]) ++head;
    while (tail < shorter - head && was[was.size() - 1 - tail] == is[is.size() - 1 - tail]) ++tail;
    for (std::size_t i = head; i < was.size() - tail; ++i) mark(place.Of(was[i], world));
    for (std::size_t i = head; i < is.size() - tail; ++i) mark(place.Of(is[i], world));
  };
  add(before.world, now.world, true);
  add(before.screen, now.screen, false);

  // Overlapping areas become one, so no pixel is drawn twice in a frame.
  for (bool merged = true; merged;) {
    // A merged area may now overlap one that was already passed, so the search starts over after
    // each merge. Every merge removes an area, so the loop ends.
    merged = false;
    for (std::size_t i = 0; i < areas.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < areas.size(); ++j)
        if (Overlap(areas[i], areas[j])) {
          areas[i] = Merge(areas[i], areas[j]);
          areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          break;
        }
  }
  // Each area costs a pass over the whole list, so too many are joined into the one rectangle
  // around them.
  if (areas.size() > kMaxAreas) {
    SDL_Rect all = areas.front();
    for (const SDL_Rect& r : areas) all = Merge(all, r);
    areas.assign(1, all);
  }
  // The areas no longer overlap, so their sizes add up without counting a pixel twice. On a 1000 ×
  // 500 output, more than 300000 covered pixels means a full redraw.
  double covered = 0;
  for (const SDL_Rect& r : areas) covered += static_cast<double>(r.w) * r.h;
  if (covered > kWholeShare * static_cast<double>(whole.w) * whole.h) return {whole};
  return areas;
}

}  // namespace ringshot::engine::sdl
