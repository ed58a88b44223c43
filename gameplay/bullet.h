#pragma once
// A bullet: flies straight at its circle; striking a shield ends the run a few seconds later.
#include "engine/component.h"
#include "platform/haptics.h"

namespace ringshot {

class Bullet : public engine::Component {
 public:
  platform::HapticType HapticType = platform::HapticType::HeavyImpact;

  // A bullet this far from the camera's centre has left the field for good (its circle was
  // cleared away, or it missed) and is removed. Every aimed shot stays well inside it.
  static constexpr float kRemoveDistance = 20;

  void Update() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
};

}  // namespace ringshot
