#pragma once
// One circle of the field: a coloured ring whose value counts the hits still needed, with up to
// five orbiting shields and, every few circles, a coin instead of a number.
#include <cstdint>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/math.h"
#include "engine/routine.h"
#include "engine/world.h"
#include "platform/haptics.h"

namespace ringshot {

namespace engine {
class Animator;
class SpriteRenderer;
class TextMesh;
}  // namespace engine

class Obstacle : public engine::Component {
 public:
  engine::Animator* aimAnim = nullptr;   // configured: on the arrow; its parent is shown and turned
  engine::Animator* waveAnim = nullptr;  // configured: "WaveInside" and "WaveOut"
  engine::SpriteRenderer* spriteRenderer = nullptr;  // configured: the ring
  engine::Template shieldTemplate;                   // configured
  engine::TextMesh* textMesh = nullptr;              // configured: the value label
  float delayBetweenChangingDirection = 3;
  engine::GameObject* Coin = nullptr;  // configured
  bool shield = false;                 // struck: bullets entering are absorbed without effect
  platform::HapticType HapticType = platform::HapticType::HeavyImpact;

  void SetObstacle(engine::Color color, std::int32_t obstacleId, std::int32_t value);
  void SetNextObstaclePosition(engine::Vec2 position) { nextObstaclePosition = position; }
  void ActivateAim();
  void DeActivateAim();
  void PlayWaveIn();
  void PlayWaveOut();

  void OnTriggerEnter2D(engine::Collider2D& other) override;
  void OnTriggerExit2D(engine::Collider2D& other) override;

  // Read-only views for the dump, the bot and tests.
  std::int32_t Id() const { return id; }
  std::int32_t Value() const { return value; }
  bool IsCoin() const { return coin; }
  bool PlayerInside() const { return playerInside; }
  bool Waving() const { return waving; }
  engine::Color GetColor() const { return color; }
  engine::Vec2 NextObstaclePosition() const { return nextObstaclePosition; }
  // The shields still present, in creation order.
  std::vector<engine::GameObject*> Shields() const;
  // The wave ring and the arrow's parent, found from the configured animators.
  engine::GameObject* AimObject() const;

 private:
  void CreateShields(std::int32_t count);
  // One direction and speed draw for every shield of this circle, at the current score.
  std::int32_t DrawShieldSpeed();
  engine::Routine CheckPosition();
  engine::Routine ChangeSmallBallRotation(float delay);
  engine::Routine ResetWaving(float delay);
  void PlayWave(const char* state);

  bool waving = false;
  bool playerInside = false;
  engine::Vec2 nextObstaclePosition{};
  // Kept by id: the ball may destroy a shield it touches in flight.
  std::vector<engine::ObjectId> shields;
  engine::Color color{};
  std::int32_t id = 0;
  std::int32_t value = 0;
  bool coin = false;
};

}  // namespace ringshot
