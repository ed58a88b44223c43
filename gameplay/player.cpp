/*
 * Drives the ball: each shot picks a template by the chosen ball's name, spawns it at the ball and
 * pushes it towards targetPos. The trigger callbacks keep inside and changedColor, which let one
 * shield recolour the ball before it enters a circle. Leaving a circle clears both flags. Sprite
 * and animator are looked up on first need, so shots and animations do not rely on Start having
 * run.
 */
#include "gameplay/player.h"

#include "economy/play_values.h"
#include "engine/animation.h"
#include "engine/physics.h"
#include "engine/renderer.h"
#include "gameplay/ui_manager.h"

namespace ringshot {

using engine::GameObject;

namespace {
const std::string& ChosenBall() {
  // Static because a reference is returned, so the fallback text must outlive the call.
  static const std::string kDefault = "Balls01";
  return PlayValues::Instance ? PlayValues::Instance->currentBottle : kDefault;
}
}  // namespace

void Player::FindParts() {
  if (!rend) rend = gameObject().GetComponent<engine::SpriteRenderer>();
  if (!animator) animator = gameObject().GetComponent<engine::Animator>();
}

void Player::ChooseLook() {
  if (!rend) return;
  const std::string& chosen = ChosenBall();
  for (const std::string& look : Circle)
    if (look == chosen) rend->sprite = look;
}

void Player::Start() {
  FindParts();
  ChooseLook();
}

GameObject* Player::ShotBullet() {
  FindParts();
  const std::string& chosen = ChosenBall();
  // With no template of that name, the previous bulletTemplate stays in use.
  for (const engine::Template& t : Bullets)
    if (t.name == chosen) bulletTemplate = t;
  ChooseLook();
  if (!bulletTemplate) return nullptr;

  engine::Vec3 at = gameObject().Position();
  GameObject& bullet = world().Instantiate(bulletTemplate, engine::Vec3{at.x, at.y, 0});
  if (rend)
    if (auto* sprite = bullet.GetComponent<engine::SpriteRenderer>()) sprite->color = rend->color;
  // Unit length makes the push independent of distance: an offset of (3, 4) gives (0.6, 0.8) and a
  // force of (540, 720).
  engine::Vec2 d = (targetPos - at.xy()).Normalized();
  if (auto* body = bullet.GetComponent<engine::Rigidbody2D>())
    body->AddForce(d * kBulletPush, engine::ForceMode::Force);
  platform::Haptics::Play(HapticType);
  return &bullet;
}

void Player::PlayGameOver() {
  FindParts();
  if (animator) animator->Play("PlayerDeath");
}

void Player::ResetPlayer() {
  FindParts();
  if (animator) animator->Play("PlayerIdle");
}

void Player::OnTriggerEnter2D(engine::Collider2D& other) {
  if (UIManager::uimanager && UIManager::uimanager->gameState == GameState::GAMEOVER) return;
  GameObject& o = other.gameObject();
  if (o.IsDestroyed()) return;
  // A shield counts only from outside a circle, and once until the flags are cleared.
  if (o.tag == "Shield" && !inside && !changedColor) {
    changedColor = true;
    if (auto* part = o.GetComponent<engine::SpriteRenderer>(); part && rend)
      rend->color = part->color;
    // The whole shield goes, not just the part that was touched.
    if (GameObject* whole = o.Parent()) world().Destroy(whole);
  }
  if (o.tag == "Obstacle" && !inside) inside = true;
}

void Player::OnTriggerExit2D(engine::Collider2D& other) {
  if (other.gameObject().tag != "Obstacle") return;
  inside = false;
  changedColor = false;
}

}  // namespace ringshot
