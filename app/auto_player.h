#pragma once
// The built-in player. Before every frame it decides whether a shot fired now would pass the
// target circle's shields, and if so taps the field for one frame; the game does the aiming.
//
// The judgement replays what the frame loop will do: the bullet starts moving in the first
// physics step after the frame it is fired in and covers (900 x 0.02 / mass) x 0.02 units a
// step; each frame's shield turn is shieldSpeed x 1/30 degrees. A circle's shields halt
// `delayBetweenChangingDirection` seconds after they last set off and stand for 0.25 s before a
// new random speed: the bot knows when that happens by watching every circle from the frame it
// appears, and it never counts on shield positions past the next random draw.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/math.h"
#include "engine/world.h"

namespace ringshot {
class GameManager;
class Obstacle;
class Player;
class UIManager;
}  // namespace ringshot

namespace ringshot::app {

class AutoPlayer {
 public:
  struct Tuning {
    float margin = 0.04f;               // extra clearance around the bullet, world units
    float angleSlack = 3;               // degrees either way the shields may be off the prediction
    float foldedMargin = 0.02f;         // clearance from a shield folded onto the ball's circle
    float defaultBulletRadius = 0.3f;   // until a bullet has been seen
    float bulletMass = 1;               // the configured bullet mass, until a bullet has been seen
    engine::Vec2 pressPoint{270, 560};  // reference pixels over no button
  };

  AutoPlayer(engine::World& world, GameManager& gameManager, Player& player, UIManager& ui,
             Tuning tuning);

  // Watches the circles; runs every frame, whether the bot plays or not.
  void Observe();
  // Observe, then tap when a shot now would get through.
  void Play();

  // Would a bullet fired in the coming frame pass every shield? (For tests and the bench.)
  bool ClearToFire();
  // The game would take a shot from a tap in the coming frame.
  bool CanShoot() const;

 private:
  struct Phase {
    bool known = false;    // when the next halt comes is known
    bool halted = false;   // standing still between two speeds
    double nextHalt = 0;   // game time the current speed ends (known, not halted)
    double restartAt = 0;  // game time a new random speed comes (known, halted)
    std::int32_t lastSpeed = 0;
  };
  struct Part {
    engine::Vec2 pivot;   // the shield object's centre of turning
    engine::Vec2 centre;  // the collider's centre now
    float rotation = 0;   // the collider's rotation now
    bool box = false;
    engine::Vec2 halfSize;  // box
    float radius = 0;       // circle
    float extent = 0;       // farthest reach from its centre
    std::int32_t speed = 0;
    bool folded = false;           // shrunk onto its circle's centre
    bool folding = false;          // shrinking right now
    const Phase* phase = nullptr;  // null: stands still for good
  };

  // Degrees the shields turn over the next `frames` frames, or nothing when not known.
  std::optional<float> TurnAfter(const Phase& phase, std::int32_t speed, int frames) const;
  void CollectParts(std::vector<Part>& parts, engine::Vec2 from, engine::Vec2 to);
  float BulletSpeed() const;

  engine::World& m_world;
  GameManager& m_game;
  Player& m_player;
  UIManager& m_ui;
  Tuning m_tuning;
  std::unordered_map<engine::ObjectId, Phase> m_phases;
  engine::ObjectId m_maxSeen = 0;
  bool m_watching = false;  // observed in the previous frame too
  float m_bulletRadius;
  float m_bulletMass;
};

}  // namespace ringshot::app
