#include "engine/sdl/draw_renderer.h"

#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace ringshot::engine::sdl {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;
constexpr float kTop = -kPi / 2;  // output-pixel angle of 12 o'clock (y down)
constexpr float kFeather = 0.5f;  // half the soft edge, in output pixels
constexpr std::size_t kMaxFonts = 12;
constexpr std::size_t kMaxTexts = 256;
constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

Uint8 Channel(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

SDL_Color ToSdl(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

SDL_Color Hex(std::uint32_t rgb, float alpha = 1) { return ToSdl(Color::Rgb(rgb, alpha)); }

SDL_Color Faded(SDL_Color c, float k) {
  c.a = static_cast<Uint8>(std::clamp(c.a * k, 0.0f, 255.0f));
  return c;
}

SDL_Color Mix(SDL_Color a, SDL_Color b, float t) {
  auto m = [t](Uint8 x, Uint8 y) { return static_cast<Uint8>(x + (y - x) * t); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

SDL_FPoint Pt(Vec2 v) { return {v.x, v.y}; }
SDL_FPoint Polar(SDL_FPoint c, float r, float a) {
  return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}
float Cross(SDL_FPoint a, SDL_FPoint b) { return a.x * b.y - a.y * b.x; }
SDL_FPoint Sub(SDL_FPoint a, SDL_FPoint b) { return {a.x - b.x, a.y - b.y}; }

// Enough segments that a chord never strays more than a quarter pixel from the curve.
int Segments(float radiusPx, float sweepRad) {
  float r = std::max(radiusPx, 0.5f);
  float step = 2 * std::acos(std::max(1 - 0.25f / r, -1.0f));
  step = std::max(step, 0.02f);
  return std::clamp(static_cast<int>(std::ceil(std::abs(sweepRad) / step)), 3, 720);
}

// Angle clockwise from 12 o'clock on the output, in [0, 2pi).
float ClockAngle(SDL_FPoint centre, SDL_FPoint p) {
  float a = std::atan2(p.x - centre.x, -(p.y - centre.y));
  return a < 0 ? a + kTwoPi : a;
}

// Where a ray from the centre at a clock angle leaves an outline that is star-shaped around it.
SDL_FPoint RayHit(const std::vector<SDL_FPoint>& outline, SDL_FPoint c, float clockAngle) {
  SDL_FPoint d{std::sin(clockAngle), -std::cos(clockAngle)};
  float best = -1;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    SDL_FPoint a = outline[i], b = outline[(i + 1) % outline.size()];
    SDL_FPoint e = Sub(b, a), ac = Sub(a, c);
    float den = Cross(d, e);
    if (std::abs(den) < 1e-9f) continue;
    float t = Cross(ac, e) / den;
    float s = Cross(ac, d) / den;
    if (t >= 0 && s >= -1e-4f && s <= 1 + 1e-4f) best = std::max(best, t);
  }
  if (best < 0) return c;
  return {c.x + d.x * best, c.y + d.y * best};
}

// The part of an outline inside the radial fill: the wedge from 12 o'clock, clockwise.
std::vector<SDL_FPoint> ClipToFill(const std::vector<SDL_FPoint>& outline, SDL_FPoint c,
                                   float fill) {
  float end = std::clamp(fill, 0.0f, 1.0f) * kTwoPi;
  std::vector<std::pair<float, SDL_FPoint>> inside;
  for (SDL_FPoint p : outline) {
    float a = ClockAngle(c, p);
    if (a > 1e-4f && a < end - 1e-4f) inside.push_back({a, p});
  }
  std::sort(inside.begin(), inside.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<SDL_FPoint> out{c, RayHit(outline, c, 0)};
  for (auto& [a, p] : inside) out.push_back(p);
  out.push_back(RayHit(outline, c, end));
  return out;
}

// "Balls07" -> 6; names without a number fall back to a hash so they still differ.
unsigned LookIndex(const std::string& name) {
  std::size_t end = name.size(), begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(name[begin - 1]))) --begin;
  if (begin < end && end - begin < 9) {
    unsigned n = static_cast<unsigned>(std::stoul(name.substr(begin)));
    return n > 0 ? n - 1 : 0;
  }
  unsigned h = 2166136261u;
  for (char ch : name) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
  return h;
}

}  // namespace

Vec2 ItemFrame::ToOutput(Vec2 local) const {
  Vec2 v = rotation != 0 ? Rotate(local, rotation) : local;
  return {origin.x + v.x * scale, origin.y + ySign * v.y * scale};
}

DrawRenderer::DrawRenderer(SDL_Renderer* renderer) : m_renderer(renderer) {
  if (TTF_Init() != 0) {
    m_fontError = std::string("SDL_ttf failed to start: ") + TTF_GetError();
    return;
  }
  m_ttfStarted = true;
  if (TTF_Font* probe = Font(24, false); !probe)
    m_fontError = std::string("cannot open font ") + kFontRegular + ": " + TTF_GetError();
}

DrawRenderer::~DrawRenderer() {
  for (auto& [key, entry] : m_texts) SDL_DestroyTexture(entry.texture);
  for (auto& [key, font] : m_fonts) TTF_CloseFont(font);
  if (m_ttfStarted) TTF_Quit();
}

bool DrawRenderer::TextReady(std::string* why) const {
  if (m_fontError.empty()) return true;
  if (why) *why = m_fontError;
  return false;
}

void DrawRenderer::Draw(const DrawList& list) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(m_renderer, &w, &h);
  Draw(list, w, h);
}

void DrawRenderer::Draw(const DrawList& list, int outputWidth, int outputHeight) {
  m_box = ComputeLetterbox(static_cast<float>(outputWidth), static_cast<float>(outputHeight));
  float ortho = list.camera.orthographicSize > 1e-4f ? list.camera.orthographicSize : 8.0f;
  m_worldScale = kReferenceHeight / (2 * ortho) * m_box.scale;
  m_cameraCentre = list.camera.center;

  SDL_Color bg = ToSdl(list.camera.background);
  SDL_Color bars = Mix(bg, SDL_Color{0, 0, 0, 255}, 0.45f);
  SDL_RenderSetClipRect(m_renderer, nullptr);
  SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(m_renderer, bars.r, bars.g, bars.b, 255);
  SDL_RenderClear(m_renderer);
  SDL_Rect view{static_cast<int>(std::lround(m_box.offsetX)),
                static_cast<int>(std::lround(m_box.offsetY)),
                static_cast<int>(std::lround(m_box.width)),
                static_cast<int>(std::lround(m_box.height))};
  SDL_SetRenderDrawColor(m_renderer, bg.r, bg.g, bg.b, 255);
  SDL_RenderFillRect(m_renderer, &view);
  SDL_RenderSetClipRect(m_renderer, &view);
  SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);

  for (const auto& item : list.world) DrawItem(item, true);
  for (const auto& item : list.screen) DrawItem(item, false);
  Flush();
  SDL_RenderSetClipRect(m_renderer, nullptr);
}

Vec2 DrawRenderer::WorldToOutput(Vec2 p) const {
  // The camera centre sits at the reference screen's centre; world y points up.
  return {m_box.offsetX + m_box.width / 2 + (p.x - m_cameraCentre.x) * m_worldScale,
          m_box.offsetY + m_box.height / 2 - (p.y - m_cameraCentre.y) * m_worldScale};
}

void DrawRenderer::DrawItem(const engine::DrawItem& item, bool world) {
  SDL_Color color = ToSdl(item.color);
  if (color.a == 0) return;
  if (item.shape == DrawShape::Text) return DrawText(item, world);

  ItemFrame frame;
  if (world) {
    frame.origin = WorldToOutput(item.center);
    frame.scale = m_worldScale;
    frame.ySign = -1;
  } else {
    frame.origin = m_box.ToOutput(item.center);
    frame.scale = m_box.scale;
    frame.ySign = 1;
  }
  frame.rotation = item.rotation;
  SDL_FPoint c = Pt(frame.origin);
  float fill = std::clamp(item.fill, 0.0f, 1.0f);
  if (fill <= 0) return;
  bool partial = fill < 0.999f;

  switch (item.shape) {
    case DrawShape::Disc: {
      float r = item.radius * frame.scale;
      if (partial)
        FillPie(c, r, kTop, fill * kTwoPi, color);
      else
        FillDisc(c, r, color);
      break;
    }
    case DrawShape::Ring: {
      float outer = item.radius * frame.scale;
      float inner = std::max(outer - item.thickness * frame.scale, 0.0f);
      FillBand(c, inner, outer, kTop, (partial ? fill : 1) * kTwoPi, color);
      break;
    }
    case DrawShape::Arc: {
      float mid = item.radius * frame.scale;
      float half = item.thickness * frame.scale / 2;
      float sweep = frame.ySign * item.arcSweep * kDeg2Rad;
      float start = frame.ySign * item.arcStart * kDeg2Rad;
      if (std::abs(sweep) >= kTwoPi - 1e-4f) {
        FillBand(c, mid - half, mid + half, 0, kTwoPi, color);
        break;
      }
      if (std::abs(sweep) < 1e-5f) break;
      FillBand(c, mid - half, mid + half, start, sweep, color);
      float dir = sweep > 0 ? 1.0f : -1.0f;
      FillCap(Polar(c, mid, start), half, start - dir * kPi / 2, color);
      FillCap(Polar(c, mid, start + sweep), half, start + sweep + dir * kPi / 2, color);
      break;
    }
    case DrawShape::Rect:
    case DrawShape::RoundedRect: {
      float hw = item.size.x / 2, hh = item.size.y / 2;
      if (hw <= 0 || hh <= 0) break;
      std::vector<SDL_FPoint> outline;
      float corner = item.shape == DrawShape::RoundedRect ? std::min({item.corner, hw, hh}) : 0;
      if (corner * frame.scale < 0.3f) {
        for (Vec2 v : {Vec2{-hw, -hh}, Vec2{hw, -hh}, Vec2{hw, hh}, Vec2{-hw, hh}})
          outline.push_back(Pt(frame.ToOutput(v)));
      } else {
        int seg = Segments(corner * frame.scale, kPi / 2);
        const Vec2 centres[4] = {{hw - corner, hh - corner},
                                 {-hw + corner, hh - corner},
                                 {-hw + corner, -hh + corner},
                                 {hw - corner, -hh + corner}};
        for (int k = 0; k < 4; ++k)
          for (int i = 0; i <= seg; ++i) {
            float a = (k + static_cast<float>(i) / seg) * kPi / 2;
            Vec2 v = centres[k] + Vec2{corner * std::cos(a), corner * std::sin(a)};
            outline.push_back(Pt(frame.ToOutput(v)));
          }
      }
      if (partial)
        FillPolygon(ClipToFill(outline, c, fill), c, color);
      else
        FillPolygon(outline, c, color);
      break;
    }
    case DrawShape::Triangle: {
      float hw = item.size.x / 2, hh = item.size.y / 2;
      // Apex up on the output whichever way local y points.
      std::vector<SDL_FPoint> tri{Pt(frame.ToOutput({0, -frame.ySign * hh})),
                                  Pt(frame.ToOutput({hw, frame.ySign * hh})),
                                  Pt(frame.ToOutput({-hw, frame.ySign * hh}))};
      SDL_FPoint mid{(tri[0].x + tri[1].x + tri[2].x) / 3, (tri[0].y + tri[1].y + tri[2].y) / 3};
      FillPolygon(tri, mid, color);
      break;
    }
    case DrawShape::Line: {
      SDL_FPoint a = c;
      SDL_FPoint b = Pt(world ? WorldToOutput(item.end) : m_box.ToOutput(item.end));
      float half = item.thickness * frame.scale / 2;
      if (half < kFeather) {
        color = Faded(color, half / kFeather);
        half = kFeather;
      }
      float len = std::hypot(b.x - a.x, b.y - a.y);
      if (len < 1e-3f) {
        FillDisc(a, half, color);
        break;
      }
      float dirAngle = std::atan2(b.y - a.y, b.x - a.x);
      int seg = Segments(half, kPi);
      std::vector<SDL_FPoint> capsule;
      for (int i = 0; i <= seg; ++i)
        capsule.push_back(Polar(b, half, dirAngle - kPi / 2 + kPi * i / seg));
      for (int i = 0; i <= seg; ++i)
        capsule.push_back(Polar(a, half, dirAngle + kPi / 2 + kPi * i / seg));
      FillPolygon(capsule, {(a.x + b.x) / 2, (a.y + b.y) / 2}, color);
      break;
    }
    case DrawShape::Sprite: {
      float r = item.radius;
      if (!world && item.size.x > 0 && item.size.y > 0) r = std::min(item.size.x, item.size.y) / 2;
      frame.scale *= r;  // the look is drawn on a unit ball
      DrawBall(item, frame, color);
      break;
    }
    case DrawShape::Text: break;
  }
}

void DrawRenderer::DrawBall(const engine::DrawItem& item, const ItemFrame& frame, SDL_Color tint) {
  // The look is drawn in shades of the item's colour, so a ball keeps the colour the game gives
  // it (the circle it sits in) whatever its pattern.
  constexpr unsigned kStyles = 9;
  unsigned index = LookIndex(item.sprite);
  const SDL_Color black{0, 0, 0, tint.a};
  const SDL_Color light{255, 255, 255, tint.a};
  SDL_Color main = tint;
  SDL_Color second = Mix(tint, black, 0.35f);
  // On a pale ball the light marks turn into soft grey ones so the pattern still shows.
  float luma = (0.299f * tint.r + 0.587f * tint.g + 0.114f * tint.b) / 255;
  SDL_Color white = luma > 0.8f ? Mix(tint, black, 0.22f) : Mix(tint, light, 0.7f);
  SDL_Color dark = Mix(tint, black, 0.72f);
  float px = frame.scale;  // output pixels per ball radius
  SDL_FPoint c = Pt(frame.origin);

  auto at = [&](Vec2 local) { return Pt(frame.ToOutput(local)); };
  auto disc = [&](Vec2 local, float r, SDL_Color col) { FillDisc(at(local), r * px, col); };
  // A wedge of the ball, angles in the ball's own turn (degrees clockwise from its top).
  auto wedge = [&](float fromDeg, float toDeg, SDL_Color col) {
    std::vector<SDL_FPoint> pts{c};
    int seg = Segments(px, (toDeg - fromDeg) * kDeg2Rad);
    for (int i = 0; i <= seg; ++i) {
      float a = (fromDeg + (toDeg - fromDeg) * i / seg) * kDeg2Rad;
      pts.push_back(at({std::sin(a), -frame.ySign * std::cos(a)}));
    }
    FillPolygon(pts, c, col);
  };
  // The part of the ball between two heights (ball units, along its own up).
  auto band = [&](float lo, float hi, SDL_Color col) {
    std::vector<SDL_FPoint> pts;
    int seg = Segments(px, kPi) / 2 + 2;
    float a0 = std::asin(std::clamp(lo, -1.0f, 1.0f)), a1 = std::asin(std::clamp(hi, -1.0f, 1.0f));
    for (int side : {1, -1})
      for (int i = 0; i <= seg; ++i) {
        float a = side > 0 ? a0 + (a1 - a0) * i / seg : a1 + (a0 - a1) * i / seg;
        float y = std::sin(a), x = side * std::cos(a);
        pts.push_back(at({x, -frame.ySign * y}));
      }
    SDL_FPoint mid = at({0, -frame.ySign * (lo + hi) / 2});
    FillPolygon(pts, mid, col);
  };

  unsigned style = index % kStyles;
  if (style == 5)  // glow: a soft halo outside the ball
    FillRadialGradient(c, 1.45f * px, Faded(main, 0.55f), Faded(main, 0));
  SDL_Color base = style == 1 ? white : style == 5 ? dark : main;
  FillDisc(c, px, base);
  switch (style) {
    case 0:  // glossy solid: a lighter heart
      FillRadialGradient(at({-0.15f, 0.15f * -frame.ySign}), 0.8f * px,
                         Faded(Mix(main, white, 0.35f), 0.9f), Faded(main, 0));
      break;
    case 1:  // stripe
      band(-0.42f, 0.42f, main);
      disc({0, 0}, 0.24f, white);
      break;
    case 2:  // dots
      disc({0, 0}, 0.17f, white);
      for (int i = 0; i < 5; ++i) {
        float a = (90 + 72 * i) * kDeg2Rad;
        disc({0.58f * std::cos(a), 0.58f * std::sin(a)}, 0.14f, white);
      }
      break;
    case 3:  // two-tone
      wedge(0, 180, second);
      break;
    case 4: {  // star
      std::vector<SDL_FPoint> star;
      for (int i = 0; i < 10; ++i) {
        float a = (i * 36.0f) * kDeg2Rad;
        float r = i % 2 == 0 ? 0.64f : 0.27f;
        star.push_back(at({r * std::sin(a), -frame.ySign * r * std::cos(a)}));
      }
      FillPolygon(star, c, white);
      break;
    }
    case 5:  // glow ring around a dark core
      FillBand(c, 0.56f * px, 0.8f * px, 0, kTwoPi, main);
      disc({0, 0}, 0.26f, Mix(main, white, 0.5f));
      break;
    case 6:  // target
      FillBand(c, 0.5f * px, 0.74f * px, 0, kTwoPi, white);
      disc({0, 0}, 0.26f, white);
      disc({0, 0}, 0.13f, second);
      break;
    case 7:  // quarters
      wedge(0, 90, second);
      wedge(180, 270, second);
      break;
    default:  // beach ball
      for (int i = 0; i < 6; ++i) wedge(i * 60.0f, i * 60.0f + 60, i % 2 ? white : (i % 4 ? second : main));
      disc({0, 0}, 0.16f, white);
      break;
  }

  // Shading stays with the light, not with the ball's turn: rim shade, then a highlight up-left.
  FillGradientBand(c, 0.7f * px, std::max(px - kFeather, 0.7f * px), Faded(dark, 0),
                   Faded(dark, 0.32f));
  ItemFrame still = frame;
  still.rotation = 0;
  SDL_FPoint glint = Pt(still.ToOutput({-0.36f, -frame.ySign * 0.4f}));
  FillRadialGradient(glint, 0.46f * px, Faded(Hex(0xFFFFFF, tint.a / 255.0f), 0.5f),
                     Hex(0xFFFFFF, 0));
  FillDisc(glint, 0.11f * px, Faded(Hex(0xFFFFFF, tint.a / 255.0f), 0.75f));
}

void DrawRenderer::FillPolygon(const std::vector<SDL_FPoint>& input, SDL_FPoint fanCentre,
                               SDL_Color color) {
  std::vector<SDL_FPoint> pts;
  pts.reserve(input.size());
  for (SDL_FPoint p : input)
    if (pts.empty() || std::abs(p.x - pts.back().x) + std::abs(p.y - pts.back().y) > 1e-3f)
      pts.push_back(p);
  while (pts.size() > 1 &&
         std::abs(pts.front().x - pts.back().x) + std::abs(pts.front().y - pts.back().y) <= 1e-3f)
    pts.pop_back();
  std::size_t n = pts.size();
  if (n < 3) return;
  float area = 0;
  for (std::size_t i = 0; i < n; ++i) area += Cross(pts[i], pts[(i + 1) % n]);
  float side = area > 0 ? 1.0f : -1.0f;

  auto normal = [&](SDL_FPoint a, SDL_FPoint b) {
    float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    return SDL_FPoint{side * dy / len, -side * dx / len};
  };
  SDL_Color clear = color;
  clear.a = 0;
  int base = static_cast<int>(m_vertices.size());
  m_vertices.push_back({fanCentre, color, {0, 0}});
  for (std::size_t i = 0; i < n; ++i) {
    SDL_FPoint n0 = normal(pts[(i + n - 1) % n], pts[i]);
    SDL_FPoint n1 = normal(pts[i], pts[(i + 1) % n]);
    SDL_FPoint m{n0.x + n1.x, n0.y + n1.y};
    float mlen = std::hypot(m.x, m.y);
    if (mlen < 1e-4f) m = n1, mlen = 1;
    m = {m.x / mlen, m.y / mlen};
    float miter = kFeather / std::max(m.x * n1.x + m.y * n1.y, 0.35f);
    m_vertices.push_back({{pts[i].x - m.x * miter, pts[i].y - m.y * miter}, color, {0, 0}});
    m_vertices.push_back({{pts[i].x + m.x * miter, pts[i].y + m.y * miter}, clear, {0, 0}});
  }
  for (std::size_t i = 0; i < n; ++i) {
    int in0 = base + 1 + static_cast<int>(2 * i), out0 = in0 + 1;
    int in1 = base + 1 + static_cast<int>(2 * ((i + 1) % n)), out1 = in1 + 1;
    m_indices.insert(m_indices.end(), {base, in0, in1, in0, out0, out1, in0, out1, in1});
  }
  if (m_vertices.size() > 50000) Flush();
}

void DrawRenderer::FillDisc(SDL_FPoint centre, float radius, SDL_Color color) {
  FillPie(centre, radius, 0, kTwoPi, color);
}

void DrawRenderer::FillPie(SDL_FPoint centre, float radius, float startRad, float sweepRad,
                           SDL_Color color) {
  if (radius < kFeather) {
    color = Faded(color, radius / kFeather);
    radius = kFeather;
  }
  bool full = std::abs(sweepRad) >= kTwoPi - 1e-4f;
  int seg = Segments(radius, sweepRad);
  std::vector<SDL_FPoint> pts;
  if (!full) pts.push_back(centre);
  for (int i = 0; i < (full ? seg : seg + 1); ++i)
    pts.push_back(Polar(centre, radius, startRad + sweepRad * i / seg));
  FillPolygon(pts, centre, color);
}

void DrawRenderer::FillBand(SDL_FPoint centre, float innerRadius, float outerRadius,
                            float startRad, float sweepRad, SDL_Color color) {
  if (innerRadius <= kFeather) return FillPie(centre, outerRadius, startRad, sweepRad, color);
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
  const float radii[4] = {innerRadius - kFeather, innerRadius + kFeather, outerRadius - kFeather,
                          outerRadius + kFeather};
  SDL_Color clear = color;
  clear.a = 0;
  int base = static_cast<int>(m_vertices.size());
  for (int i = 0; i < count; ++i) {
    float a = startRad + sweepRad * i / seg;
    for (int k = 0; k < 4; ++k)
      m_vertices.push_back({Polar(centre, radii[k], a), (k == 0 || k == 3) ? clear : color, {0, 0}});
  }
  for (int i = 0; i < seg; ++i) {
    int a = base + 4 * i, b = base + 4 * ((i + 1) % count);
    for (int k = 0; k < 3; ++k)
      m_indices.insert(m_indices.end(), {a + k, a + k + 1, b + k + 1, a + k, b + k + 1, b + k});
  }
  if (m_vertices.size() > 50000) Flush();
}

void DrawRenderer::FillCap(SDL_FPoint centre, float radius, float facingRad, SDL_Color color) {
  // A half disc on the end of a band: soft on its round side only, so the seam stays invisible.
  if (radius <= 0) return;
  int seg = Segments(radius, kPi);
  float inner = std::max(radius - kFeather, 0.0f), outer = radius + kFeather;
  SDL_Color clear = color;
  clear.a = 0;
  int base = static_cast<int>(m_vertices.size());
  m_vertices.push_back({centre, color, {0, 0}});
  for (int i = 0; i <= seg; ++i) {
    float a = facingRad - kPi / 2 + kPi * i / seg;
    m_vertices.push_back({Polar(centre, inner, a), color, {0, 0}});
    m_vertices.push_back({Polar(centre, outer, a), clear, {0, 0}});
  }
  for (int i = 0; i < seg; ++i) {
    int in0 = base + 1 + 2 * i, in1 = in0 + 2;
    m_indices.insert(m_indices.end(), {base, in0, in1, in0, in0 + 1, in1 + 1, in0, in1 + 1, in1});
  }
}

void DrawRenderer::FillRadialGradient(SDL_FPoint centre, float radius, SDL_Color inner,
                                      SDL_Color outer) {
  int seg = Segments(radius, kTwoPi);
  int base = static_cast<int>(m_vertices.size());
  m_vertices.push_back({centre, inner, {0, 0}});
  for (int i = 0; i < seg; ++i)
    m_vertices.push_back({Polar(centre, radius, kTwoPi * i / seg), outer, {0, 0}});
  for (int i = 0; i < seg; ++i)
    m_indices.insert(m_indices.end(), {base, base + 1 + i, base + 1 + (i + 1) % seg});
}

void DrawRenderer::FillGradientBand(SDL_FPoint centre, float innerRadius, float outerRadius,
                                    SDL_Color inner, SDL_Color outer) {
  if (outerRadius <= innerRadius) return;
  int seg = Segments(outerRadius, kTwoPi);
  int base = static_cast<int>(m_vertices.size());
  for (int i = 0; i < seg; ++i) {
    float a = kTwoPi * i / seg;
    m_vertices.push_back({Polar(centre, innerRadius, a), inner, {0, 0}});
    m_vertices.push_back({Polar(centre, outerRadius, a), outer, {0, 0}});
  }
  for (int i = 0; i < seg; ++i) {
    int a = base + 2 * i, b = base + 2 * ((i + 1) % seg);
    m_indices.insert(m_indices.end(), {a, a + 1, b + 1, a, b + 1, b});
  }
}

void DrawRenderer::Flush() {
  if (!m_indices.empty())
    SDL_RenderGeometry(m_renderer, nullptr, m_vertices.data(), static_cast<int>(m_vertices.size()),
                       m_indices.data(), static_cast<int>(m_indices.size()));
  m_vertices.clear();
  m_indices.clear();
}

TTF_Font* DrawRenderer::Font(int size, bool bold) {
  if (!m_ttfStarted) return nullptr;
  FontKey key{size, bold};
  for (auto it = m_fonts.begin(); it != m_fonts.end(); ++it)
    if (it->first == key) {
      m_fonts.splice(m_fonts.begin(), m_fonts, it);
      return it->second;
    }
  // Sizes come and go as text animates, so the font files are read once and opened from memory.
  std::vector<std::uint8_t>& bytes = bold ? m_boldFile : m_regularFile;
  if (bytes.empty()) {
    SDL_RWops* file = SDL_RWFromFile(bold ? kFontBold : kFontRegular, "rb");
    if (!file) return nullptr;
    Sint64 length = SDL_RWsize(file);
    if (length > 0) {
      bytes.resize(static_cast<std::size_t>(length));
      if (SDL_RWread(file, bytes.data(), 1, bytes.size()) != bytes.size()) bytes.clear();
    }
    SDL_RWclose(file);
    if (bytes.empty()) return nullptr;
  }
  SDL_RWops* mem = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  TTF_Font* font = mem ? TTF_OpenFontRW(mem, 1, size) : nullptr;
  if (!font) return nullptr;
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  m_fonts.emplace_front(key, font);
  if (m_fonts.size() > kMaxFonts) {
    TTF_CloseFont(m_fonts.back().second);
    m_fonts.pop_back();
  }
  return font;
}

const DrawRenderer::TextTexture* DrawRenderer::Text(const std::string& text, int size, bool bold,
                                                    SDL_Color color, TextAlign align) {
  bool multiline = text.find('\n') != std::string::npos;
  std::string key = text;
  key += '\x1f';
  key += std::to_string(size) + (bold ? "b" : "r") + std::to_string(color.r) + "," +
         std::to_string(color.g) + "," + std::to_string(color.b);
  if (multiline) key += "a" + std::to_string(static_cast<int>(align));
  if (auto it = m_textIndex.find(key); it != m_textIndex.end()) {
    m_texts.splice(m_texts.begin(), m_texts, it->second);
    return &it->second->second;
  }
  TTF_Font* font = Font(size, bold);
  if (!font) return nullptr;
  SDL_Color opaque{color.r, color.g, color.b, 255};
  SDL_Surface* surface = nullptr;
  if (multiline) {
    TTF_SetFontWrappedAlign(font, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                  : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                              : TTF_WRAPPED_ALIGN_CENTER);
    surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), opaque, 0);
  } else {
    surface = TTF_RenderUTF8_Blended(font, text.c_str(), opaque);
  }
  if (!surface) return nullptr;
  TextTexture entry{SDL_CreateTextureFromSurface(m_renderer, surface), surface->w, surface->h};
  SDL_FreeSurface(surface);
  if (!entry.texture) return nullptr;
  SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
  m_texts.emplace_front(key, entry);
  m_textIndex[key] = m_texts.begin();
  if (m_texts.size() > kMaxTexts) {
    SDL_DestroyTexture(m_texts.back().second.texture);
    m_textIndex.erase(m_texts.back().first);
    m_texts.pop_back();
  }
  return &m_texts.front().second;
}

void DrawRenderer::DrawText(const engine::DrawItem& item, bool world) {
  if (item.text.empty() || !m_fontError.empty()) return;
  SDL_Color color = ToSdl(item.color);
  float pixels = item.fontSize * (world ? m_worldScale : m_box.scale);
  int size = std::clamp(static_cast<int>(std::lround(pixels)), 4, 400);

  SDL_FRect box{};
  SDL_FPoint centre;
  if (world) {
    centre = Pt(WorldToOutput(item.center));
  } else {
    centre = Pt(m_box.ToOutput(item.center));
    box = {centre.x - item.size.x * m_box.scale / 2, centre.y - item.size.y * m_box.scale / 2,
           item.size.x * m_box.scale, item.size.y * m_box.scale};
  }

  // Text wider than its box shrinks to fit rather than spilling over its neighbours.
  if (!world && box.w > 0) {
    if (TTF_Font* font = Font(size, item.bold)) {
      int widest = 0;
      std::size_t from = 0;
      while (from <= item.text.size()) {
        std::size_t to = item.text.find('\n', from);
        std::string line = item.text.substr(from, to == std::string::npos ? to : to - from);
        int w = 0, h = 0;
        if (!line.empty() && TTF_SizeUTF8(font, line.c_str(), &w, &h) == 0)
          widest = std::max(widest, w);
        if (to == std::string::npos) break;
        from = to + 1;
      }
      if (widest > box.w + 0.5f)
        size = std::max(4, static_cast<int>(std::floor(size * box.w / widest)));
    }
  }

  const TextTexture* tex = Text(item.text, size, item.bold, color, item.align);
  if (!tex) return;
  Flush();  // keep list order: shapes so far go down before this text
  float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
  float x = centre.x - w / 2;
  if (!world && item.align == TextAlign::Left) x = box.x;
  if (!world && item.align == TextAlign::Right) x = box.x + box.w - w;
  SDL_FRect dest{std::round(x), std::round(centre.y - h / 2), w, h};
  SDL_SetTextureAlphaMod(tex->texture, color.a);
  SDL_RenderCopyF(m_renderer, tex->texture, nullptr, &dest);
}

}  // namespace ringshot::engine::sdl
