/*
 * Turns the shield each frame during play and on the menu, so it keeps its angle while paused or
 * after game over.
 */
#include "gameplay/shield.h"

#include "engine/animation.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "gameplay/ui_manager.h"

namespace ringshot {

void Shield::Awake() {
  if (!anim) anim = gameObject().GetComponent<engine::Animator>();
}

void Shield::Update() {
  GameState state = UIManager::uimanager ? UIManager::uimanager->gameState : GameState::MENU;
  if (state != GameState::PLAYING && state != GameState::MENU) return;
  // Scaled by frame time: speed 90 over 0.02 s adds 1.8 degrees.
  float turn = static_cast<float>(shieldSpeed * world().clock().deltaTime);
  gameObject().SetLocalRotation(gameObject().LocalRotation() + turn);
}

void Shield::HideShield() {
  shieldSpeed = 0;
  if (anim) anim->Play("ShieldHide");
}

}  // namespace ringshot
