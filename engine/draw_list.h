#pragma once
// What a frame shows, handed to a backend: world items in world units seen through the camera,
// screen items in reference pixels (540 x 960, origin top-left, y down).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/look.h"
#include "engine/math.h"

namespace ringshot::engine {

constexpr float kReferenceWidth = 540;
constexpr float kReferenceHeight = 960;

enum class DrawShape {
  Disc,         // radius
  Ring,         // radius (outer), thickness
  Arc,          // radius (centre line), thickness, arcStart, arcSweep; rounded ends
  Rect,         // size
  RoundedRect,  // size, corner
  Triangle,     // size: an isosceles triangle pointing along +y (screen: up)
  Line,         // from center to end, thickness
  Text,         // text, fontSize (world units or pixels), align
  Sprite,       // a named look the game provides: radius, sprite, look
  Picture,      // size: an image's pixels, stretched over the item's rectangle; round: the
                // picture's middle square scaled into the disc of `radius` instead
};

// Pixels to draw: width × height, four bytes each (R, G, B, A), top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

enum class TextAlign { Left = -1, Center = 0, Right = 1 };

struct DrawItem {
  DrawShape shape = DrawShape::Disc;
  Vec2 center{};
  Vec2 size{};
  Vec2 end{};
  float rotation = 0;  // degrees, anticlockwise in world space, clockwise on screen (y down)
  float radius = 0.5f;
  float thickness = 0.1f;
  float arcStart = 0;
  float arcSweep = 360;
  float corner = 0;
  float fill = 1;  // radial fill amount, clockwise from the top
  Color color{};
  std::string text;
  float fontSize = 24;
  TextAlign align = TextAlign::Center;
  bool bold = false;
  std::string sprite;
  std::shared_ptr<const Look> look;        // Sprite: the parts to draw (none: a plain disc)
  std::shared_ptr<const Picture> picture;  // Picture
  bool round = false;                      // Picture: drawn as a disc
  int layer = 0;
  // Looks and pictures compare by identity: theirs are immutable once handed over.
  bool operator==(const DrawItem&) const = default;
};

struct CameraView {
  Vec2 center{};
  float orthographicSize = 8;  // half the view's height in world units
  Color background = Color::Rgb(0x101522);
  bool operator==(const CameraView&) const = default;
};

struct DrawList {
  CameraView camera;
  std::vector<DrawItem> world;
  std::vector<DrawItem> screen;
  void Clear() {
    world.clear();
    screen.clear();
  }
  // Same items in the same order: the same picture on the screen.
  bool operator==(const DrawList&) const = default;
};

}  // namespace ringshot::engine
