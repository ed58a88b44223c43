#include "presentation/rotation_animation.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/world.h"

namespace ringshot {

void RotationAnimation::Start() {
  if (direction == 0) direction = 1;
}

void RotationAnimation::Update() {
  // Game time, so the spinner holds still while the time scale is 0.
  rotation = static_cast<float>(world().clock().deltaTime) * static_cast<float>(rotationSpeed) *
             static_cast<float>(direction);
  // Kept within one turn, so a spinner left running for hours turns as smoothly as at first.
  gameObject().SetLocalRotation(std::fmod(gameObject().LocalRotation() + rotation, 360.0f));
}

}  // namespace ringshot
