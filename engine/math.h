/*
 * Vectors, colours and a few scalar helpers, passed by value and holding no shared state. Physics
 * keeps positions as Vec3 but works in the plane, so Vec2 converts to Vec3 implicitly with z at 0,
 * and xy() drops z again.
 */
#pragma once
// Small value types shared by the whole game.
#include <cmath>
#include <cstdint>

#include "engine/det_math.h"

namespace ringshot::engine {

struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr bool operator==(const Vec2&) const = default;
  float Length() const { return std::sqrt(x * x + y * y); }
  Vec2 Normalized() const {
    float len = Length();
    // Vectors of length 1e-5 or less give zero, which avoids dividing by zero; callers can't count
    // on a unit result.
    return len > 1e-5f ? Vec2{x / len, y / len} : Vec2{0, 0};
  }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  constexpr Vec3(Vec2 v) : x(v.x), y(v.y), z(0) {}
  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  // Exact comparison with no tolerance: physics uses it to tell whether an object has moved since
  // its position was last written.
  constexpr bool operator==(const Vec3&) const = default;
  constexpr Vec2 xy() const { return {x, y}; }
};

// RGBA, each channel 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
  constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
  // Takes 0xRRGGBB and ignores higher bits; 0xFF8000 gives r 1, g 128/255 (about 0.502), b 0.
  static constexpr Color Rgb(std::uint32_t hex, float alpha = 1) {
    return {((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f,
            alpha};
  }
};

inline float Lerp(float a, float b, float t) {
  // Clamping keeps the result between the ends: Lerp(10, 20, 1.5) is 20, not 25.
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return a + (b - a) * t;
}

constexpr float kRad2Deg = 57.29578f;
constexpr float kDeg2Rad = 1.0f / 57.29578f;

// 2D rotation of a vector by degrees (anticlockwise, y up), by the game's own sine and cosine.
inline Vec2 Rotate(Vec2 v, float degrees) {
  double s = 0, c = 1;
  dmath::SinCosDegrees(degrees, s, c);
  auto cf = static_cast<float>(c), sf = static_cast<float>(s);
  // Turning (1, 0) by 90 degrees gives (0, 1).
  return {v.x * cf - v.y * sf, v.x * sf + v.y * cf};
}

}  // namespace ringshot::engine
