#pragma once
// A look: what a DrawShape::Sprite item shows, as plain shapes on a unit disc. The game makes
// its looks (a ball's pattern is game data); the engine only draws the parts in order, scaled to
// the item's radius and turned with it. Look units: the disc's radius is 1, y points up.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

namespace ringshot::engine {

// A colour at the 8 bits a backend draws with. Looks shade their colours at this precision, so
// what they ask for is exactly what lands on the screen.
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  constexpr bool operator==(const Rgba8&) const = default;
};

// Each channel rounded to 8 bits.
Rgba8 ToRgba8(Color c);
// The exact way back: ToRgba8(ToColor(c)) == c for every c.
Color ToColor(Rgba8 c);
// a moved toward b by t (0..1), each channel truncated to 8 bits.
Rgba8 Mix(Rgba8 a, Rgba8 b, float t);
// Alpha scaled by k.
Rgba8 Faded(Rgba8 c, float k);

struct LookPart {
  enum class Kind {
    Disc,            // a disc: at, radius
    Wedge,           // a slice of the unit disc: fromDeg..toDeg, clockwise from the look's top
    Slice,           // the part of the unit disc between two heights: low..high
    Polygon,         // points, fanned from `at`
    Ring,            // a full ring about the centre: inner..outer
    RadialGradient,  // a disc fading from color at `at` to outerColor at its radius
    GradientBand,    // a full ring fading from color (inner) to outerColor (outer)
  };
  Kind kind = Kind::Disc;
  Vec2 at{};
  float radius = 0;
  float inner = 0, outer = 0;    // Ring, GradientBand
  float fromDeg = 0, toDeg = 0;  // Wedge
  float low = 0, high = 0;       // Slice
  std::vector<Vec2> points;      // Polygon
  Color color{};
  Color outerColor{};       // RadialGradient, GradientBand
  bool upright = false;     // keeps to the screen's up whatever the item's rotation (light)
  bool insideEdge = false;  // GradientBand: its outer edge stays clear of the soft rim
};

struct Look {
  std::vector<LookPart> parts;
};

// The game's looks by name, for an item of a given colour (its alpha included). Null: no look.
using LookSource = std::function<std::shared_ptr<const Look>(const std::string& name, Color color)>;

}  // namespace ringshot::engine
