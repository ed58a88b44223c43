/*
 * Removes a bullet once it is too far from the camera, and, while a run is being played, turns its
 * hit on a shield part into a burst, a haptic and a call to the GameManager.
 */
#include "gameplay/bullet.h"

#include "engine/game_object.h"
#include "engine/physics.h"
#include "engine/world.h"
#include "gameplay/game_manager.h"
#include "gameplay/obstacle.h"
#include "gameplay/ui_manager.h"

namespace ringshot {

using engine::GameObject;

void Bullet::Update() {
  GameManager* gm = GameManager::Instance;
  if (!gm || !gm->camObject) return;
  engine::Vec2 fromCamera = gameObject().Position().xy() - gm->camObject->Position().xy();
  if (fromCamera.Length() > kRemoveDistance) world().Destroy(gameObject());
}

void Bullet::OnTriggerEnter2D(engine::Collider2D& other) {
  GameObject& part = other.gameObject();
  if (part.tag != "Shield" || part.IsDestroyed()) return;
  if (!UIManager::uimanager || UIManager::uimanager->gameState != GameState::PLAYING) return;
  GameManager* gm = GameManager::Instance;
  if (!gm) return;

  // Stays null when no burst template is set; some() is called either way.
  GameObject* gam = nullptr;
  if (gm->BallTouchShield) gam = &world().Instantiate(gm->BallTouchShield, part.Position());
  // The Obstacle sits above the part that was hit, so the search starts at its parent.
  if (GameObject* whole = part.Parent())
    if (auto* owner = whole->GetComponentInParent<Obstacle>()) owner->shield = true;
  platform::Haptics::Play(HapticType);
  gm->some(gam);
}

}  // namespace ringshot
