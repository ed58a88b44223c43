#include "gameplay/ball_looks.h"

#include <cctype>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace ringshot {
namespace {

using engine::Color;
using engine::Look;
using engine::LookPart;
using engine::Rgba8;
using engine::Vec2;
using Kind = LookPart::Kind;

// The shades are worked out at the 8 bits the screen shows, so each lands exactly.
struct Shades {
  Rgba8 main, second, white, dark;
  explicit Shades(Rgba8 tint) {
    const Rgba8 black{0, 0, 0, tint.a};
    const Rgba8 light{255, 255, 255, tint.a};
    main = tint;
    second = engine::Mix(tint, black, 0.35f);
    // On a pale ball the light marks turn into soft grey ones so the pattern still shows.
    float luma = (0.299f * tint.r + 0.587f * tint.g + 0.114f * tint.b) / 255;
    white = luma > 0.8f ? engine::Mix(tint, black, 0.22f) : engine::Mix(tint, light, 0.7f);
    dark = engine::Mix(tint, black, 0.72f);
  }
};

class Builder {
 public:
  void Disc(Vec2 at, float radius, Rgba8 color, bool upright = false) {
    LookPart p = Part(Kind::Disc, color);
    p.at = at;
    p.radius = radius;
    p.upright = upright;
    Add(std::move(p));
  }
  // A slice of the ball in its own turn, degrees clockwise from its top.
  void Wedge(float fromDeg, float toDeg, Rgba8 color) {
    LookPart p = Part(Kind::Wedge, color);
    p.fromDeg = fromDeg;
    p.toDeg = toDeg;
    Add(std::move(p));
  }
  // The part of the ball between two heights (ball units, along its own up).
  void Slice(float low, float high, Rgba8 color) {
    LookPart p = Part(Kind::Slice, color);
    p.low = low;
    p.high = high;
    Add(std::move(p));
  }
  void Polygon(std::vector<Vec2> points, Rgba8 color) {
    LookPart p = Part(Kind::Polygon, color);
    p.points = std::move(points);
    Add(std::move(p));
  }
  void Ring(float inner, float outer, Rgba8 color) {
    LookPart p = Part(Kind::Ring, color);
    p.inner = inner;
    p.outer = outer;
    Add(std::move(p));
  }
  void Glow(Vec2 at, float radius, Rgba8 inner, Rgba8 outer, bool upright = false) {
    LookPart p = Part(Kind::RadialGradient, inner);
    p.at = at;
    p.radius = radius;
    p.outerColor = engine::ToColor(outer);
    p.upright = upright;
    Add(std::move(p));
  }
  void RimShade(float inner, Rgba8 innerColor, Rgba8 outerColor) {
    LookPart p = Part(Kind::GradientBand, innerColor);
    p.inner = inner;
    p.outer = 1;
    p.insideEdge = true;
    p.outerColor = engine::ToColor(outerColor);
    Add(std::move(p));
  }
  std::shared_ptr<const Look> Done() { return std::make_shared<const Look>(std::move(m_look)); }

 private:
  static LookPart Part(Kind kind, Rgba8 color) {
    LookPart p;
    p.kind = kind;
    p.color = engine::ToColor(color);
    return p;
  }
  void Add(LookPart p) { m_look.parts.push_back(std::move(p)); }
  Look m_look;
};

}  // namespace

unsigned BallLooks::Index(const std::string& name) {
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

std::shared_ptr<const Look> BallLooks::Make(const std::string& name, Color color) {
  constexpr float kDeg2Rad = engine::kDeg2Rad;
  const Rgba8 tint = engine::ToRgba8(color);
  const Shades s(tint);
  Builder b;

  unsigned style = Index(name) % kStyles;
  if (style == 5)  // glow: a soft halo outside the ball
    b.Glow({0, 0}, 1.45f, engine::Faded(s.main, 0.55f), engine::Faded(s.main, 0));
  b.Disc({0, 0}, 1, style == 1 ? s.white : style == 5 ? s.dark : s.main);
  switch (style) {
    case 0:  // glossy solid: a lighter heart
      b.Glow({-0.15f, 0.15f}, 0.8f, engine::Faded(engine::Mix(s.main, s.white, 0.35f), 0.9f),
             engine::Faded(s.main, 0));
      break;
    case 1:  // stripe
      b.Slice(-0.42f, 0.42f, s.main);
      b.Disc({0, 0}, 0.24f, s.white);
      break;
    case 2:  // dots
      b.Disc({0, 0}, 0.17f, s.white);
      for (int i = 0; i < 5; ++i) {
        float a = (90 + 72 * i) * kDeg2Rad;
        b.Disc({0.58f * std::cos(a), 0.58f * std::sin(a)}, 0.14f, s.white);
      }
      break;
    case 3:  // two-tone
      b.Wedge(0, 180, s.second);
      break;
    case 4: {  // star
      std::vector<Vec2> star;
      for (int i = 0; i < 10; ++i) {
        float a = (i * 36.0f) * kDeg2Rad;
        float r = i % 2 == 0 ? 0.64f : 0.27f;
        star.push_back({r * std::sin(a), r * std::cos(a)});
      }
      b.Polygon(std::move(star), s.white);
      break;
    }
    case 5:  // glow ring around a dark core
      b.Ring(0.56f, 0.8f, s.main);
      b.Disc({0, 0}, 0.26f, engine::Mix(s.main, s.white, 0.5f));
      break;
    case 6:  // target
      b.Ring(0.5f, 0.74f, s.white);
      b.Disc({0, 0}, 0.26f, s.white);
      b.Disc({0, 0}, 0.13f, s.second);
      break;
    case 7:  // quarters
      b.Wedge(0, 90, s.second);
      b.Wedge(180, 270, s.second);
      break;
    default:  // beach ball
      for (int i = 0; i < 6; ++i)
        b.Wedge(i * 60.0f, i * 60.0f + 60, i % 2 ? s.white : (i % 4 ? s.second : s.main));
      b.Disc({0, 0}, 0.16f, s.white);
      break;
  }

  // Shading stays with the light, not with the ball's turn: rim shade, then a highlight up-left.
  b.RimShade(0.7f, engine::Faded(s.dark, 0), engine::Faded(s.dark, 0.32f));
  const Rgba8 shine{255, 255, 255, tint.a};
  b.Glow({-0.36f, 0.4f}, 0.46f, engine::Faded(shine, 0.5f), Rgba8{255, 255, 255, 0}, true);
  b.Disc({-0.36f, 0.4f}, 0.11f, engine::Faded(shine, 0.75f), true);
  return b.Done();
}

engine::LookSource BallLooks::Source() {
  // A frame asks for the same few looks again and again; keep them, within reason.
  using Key = std::tuple<std::string, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;
  auto cache = std::make_shared<std::map<Key, std::shared_ptr<const Look>>>();
  return [cache](const std::string& name, Color color) {
    Rgba8 c = engine::ToRgba8(color);
    Key key{name, c.r, c.g, c.b, c.a};
    if (auto it = cache->find(key); it != cache->end()) return it->second;
    if (cache->size() >= 64) cache->clear();  // colours fade in and out; start afresh
    return (*cache)[key] = Make(name, color);
  };
}

}  // namespace ringshot
