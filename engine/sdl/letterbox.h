#pragma once
// Where the 540 x 960 reference screen sits inside a window or image of any size: scaled to fit
// with its aspect kept, centred, with bars on the sides that are left over. Pure, so testable.
#include <algorithm>

#include "engine/draw_list.h"
#include "engine/math.h"

namespace ringshot::engine::sdl {

struct Letterbox {
  float scale = 1;                // output pixels per reference pixel
  float offsetX = 0;              // left edge of the reference screen, output pixels
  float offsetY = 0;              // top edge
  float width = kReferenceWidth;  // size of the reference screen in output pixels
  float height = kReferenceHeight;

  Vec2 ToReference(Vec2 output) const {
    return {(output.x - offsetX) / scale, (output.y - offsetY) / scale};
  }
  Vec2 ToOutput(Vec2 reference) const {
    return {offsetX + reference.x * scale, offsetY + reference.y * scale};
  }
};

// A zero or negative size (a minimised window) gives a tiny scale rather than a division by 0.
inline Letterbox ComputeLetterbox(float outputWidth, float outputHeight) {
  Letterbox box;
  float w = std::max(outputWidth, 1.0f);
  float h = std::max(outputHeight, 1.0f);
  box.scale = std::min(w / kReferenceWidth, h / kReferenceHeight);
  box.width = kReferenceWidth * box.scale;
  box.height = kReferenceHeight * box.scale;
  box.offsetX = (w - box.width) / 2;
  box.offsetY = (h - box.height) / 2;
  return box;
}

}  // namespace ringshot::engine::sdl
