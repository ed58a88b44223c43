#pragma once
// A spinner: the element turns about its own z axis at a steady speed, in game time.
#include <cstdint>

#include "engine/component.h"

namespace ringshot {

class RotationAnimation : public engine::Component {
 public:
  std::int32_t rotationSpeed = 180;  // degrees per second
  std::int32_t direction = 1;        // 1 anticlockwise, -1 clockwise (y up); 0 counts as 1
  float rotation = 0;                // the degrees turned in the last frame

  void Start() override;
  void Update() override;
};

}  // namespace ringshot
