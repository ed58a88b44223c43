#pragma once
// Shapes into anti-aliased triangles, in output pixels (y down): every edge gets a soft band a
// pixel wide that fades to clear. Pure geometry, no SDL: a backend hands the triangles on.
#include <functional>
#include <vector>

#include "engine/draw_list.h"
#include "engine/look.h"
#include "engine/math.h"

namespace ringshot::engine {

constexpr float kFeather = 0.5f;  // half the soft edge, in output pixels

// How an item's local coordinates land on the output: origin in output pixels, pixels per local
// unit, and which way local y points on the output (-1 for the world's y up, +1 for the screen).
struct ItemFrame {
  Vec2 origin{};
  float scale = 1;
  float ySign = 1;
  float rotation = 0;  // degrees, in the item's own convention
  Vec2 ToOutput(Vec2 local) const;
};

struct Vertex {
  Vec2 position;
  Rgba8 color;
};

// Enough segments that a chord never strays more than a quarter pixel from the curve.
int Segments(float radiusPx, float sweepRad);

class Tessellator {
 public:
  // Runs when the batch has grown past its bound; the backend draws and clears it there.
  void SetOverflow(std::function<void()> flush) { m_overflow = std::move(flush); }

  // A draw-list item of any shape but text, placed by its frame; world items and screen items
  // differ only in how a Sprite finds its size. lineEnd is a Line's end on the output.
  void Item(const DrawItem& item, const ItemFrame& frame, bool world, Vec2 lineEnd);
  // A look's parts on a unit disc scaled by the frame (frame.scale = pixels per look unit).
  void LookParts(const Look& look, const ItemFrame& frame);

  // Angles in radians on the output: 0 along +x, growing clockwise on the screen (y down).
  void Polygon(const std::vector<Vec2>& outline, Vec2 fanCentre, Rgba8 color);
  void Disc(Vec2 centre, float radius, Rgba8 color);
  void Pie(Vec2 centre, float radius, float startRad, float sweepRad, Rgba8 color);
  void Band(Vec2 centre, float innerRadius, float outerRadius, float startRad, float sweepRad,
            Rgba8 color);
  // A half disc on the end of a band, soft on its round side only so the seam stays invisible.
  void Cap(Vec2 centre, float radius, float facingRad, Rgba8 color);
  void RadialGradient(Vec2 centre, float radius, Rgba8 inner, Rgba8 outer);
  void GradientBand(Vec2 centre, float innerRadius, float outerRadius, Rgba8 inner, Rgba8 outer);

  const std::vector<Vertex>& Vertices() const { return m_vertices; }
  const std::vector<int>& Indices() const { return m_indices; }  // three per triangle
  void Clear() {
    m_vertices.clear();
    m_indices.clear();
  }

 private:
  void CheckOverflow();

  std::vector<Vertex> m_vertices;
  std::vector<int> m_indices;
  std::function<void()> m_overflow;
};

}  // namespace ringshot::engine
