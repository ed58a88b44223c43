#pragma once
// Where a frame's draw list lands on an output of a given size: the reference screen letterboxed
// into it, and the camera's world scaled onto it (world y points up). The window's renderer and
// the page's drawer lay their items out by it alike.
#include "engine/draw_list.h"
#include "engine/sdl/letterbox.h"
#include "engine/tessellate.h"

namespace ringshot::engine::sdl {

struct OutputFrame {
  Letterbox box;
  float worldScale = 1;  // output pixels per world unit
  Vec2 cameraCentre{};

  static OutputFrame Place(const DrawList& list, float outputWidth, float outputHeight) {
    OutputFrame out;
    out.box = ComputeLetterbox(outputWidth, outputHeight);
    const float ortho = list.camera.orthographicSize > 1e-4f ? list.camera.orthographicSize : 8.0f;
    out.worldScale = kReferenceHeight / (2 * ortho) * out.box.scale;
    out.cameraCentre = list.camera.center;
    return out;
  }

  // The camera centre sits at the reference screen's centre.
  Vec2 WorldToOutput(Vec2 p) const {
    return {box.offsetX + box.width / 2 + (p.x - cameraCentre.x) * worldScale,
            box.offsetY + box.height / 2 - (p.y - cameraCentre.y) * worldScale};
  }
  Vec2 ToOutput(Vec2 p, bool world) const { return world ? WorldToOutput(p) : box.ToOutput(p); }

  // A shape item (not text, not a picture) handed to the tessellator in its place on the output.
  void Shape(Tessellator& shapes, const DrawItem& item, bool world) const {
    ItemFrame frame;
    frame.origin = ToOutput(item.center, world);
    frame.scale = world ? worldScale : box.scale;
    frame.ySign = world ? -1.0f : 1.0f;
    frame.rotation = item.rotation;
    const Vec2 lineEnd = item.shape == DrawShape::Line ? ToOutput(item.end, world) : Vec2{};
    shapes.Item(item, frame, world, lineEnd);
  }
};

}  // namespace ringshot::engine::sdl
