#pragma once
// The player's ball: fires bullets at the newest circle, takes the colour of the circle it flies
// into, and wears the look of the ball chosen in the store.
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/world.h"
#include "platform/haptics.h"

namespace ringshot {

namespace engine {
class Animator;
class SpriteRenderer;
}  // namespace engine

class Player : public engine::Component {
 public:
  engine::Template bulletTemplate;        // configured initial value; re-chosen every shot
  std::vector<engine::Template> Bullets;  // configured: one per ball, named like the ball item
  std::vector<std::string> Circle;        // configured: one ball look per ball, named like it
  engine::Vec2 targetPos{};
  platform::HapticType HapticType = platform::HapticType::HeavyImpact;

  static constexpr float kBulletPush = 900;

  // Fires one bullet at targetPos; returns it (null when no template could be used).
  engine::GameObject* ShotBullet();
  void PlayGameOver();
  void ResetPlayer();
  // A new run: the ball is inside no circle and has taken no shield's colour.
  void ResetRunState() {
    inside = false;
    changedColor = false;
  }

  void Start() override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;
  void OnTriggerExit2D(engine::Collider2D& other) override;

  bool Inside() const { return inside; }
  bool ChangedColor() const { return changedColor; }
  engine::SpriteRenderer* Renderer() const { return rend; }

 private:
  void FindParts();
  void ChooseLook();

  engine::SpriteRenderer* rend = nullptr;
  engine::Animator* animator = nullptr;
  bool inside = false;
  bool changedColor = false;
};

}  // namespace ringshot
