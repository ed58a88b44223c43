#pragma once
// One shield orbiting its circle: turns about the circle's centre at `shieldSpeed` degrees a second.
#include <cstdint>

#include "engine/component.h"

namespace ringshot {

namespace engine {
class Animator;
}

class Shield : public engine::Component {
 public:
  engine::Animator* anim = nullptr;  // configured: state "ShieldHide"
  std::int32_t shieldSpeed = 0;

  // How long the shields stand still between two speeds (the bot times its shots by it too).
  static constexpr float kHaltSeconds = 0.25f;

  void SetShieldSpeed(std::int32_t speed) { shieldSpeed = speed; }
  // Folds the shield away: it stops and plays "ShieldHide".
  void HideShield();

  void Awake() override;
  void Update() override;
};

}  // namespace ringshot
