/*
 * Moves the camera a fraction of the way towards its target each frame, after checking that a run
 * is being played and following is switched on.
 */
#include "gameplay/camera_follow_target.h"

#include "engine/animation.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "gameplay/ui_manager.h"

namespace ringshot {

void CameraFollowTarget::Awake() {
  if (!anim) anim = gameObject().GetComponent<engine::Animator>();
}

void CameraFollowTarget::ShakeCamera() {
  if (anim) anim->Play("CameraShake");
}

void CameraFollowTarget::LateUpdate() {
  UIManager* ui = uIManager ? uIManager : UIManager::uimanager;
  if (!ui || ui->gameState != GameState::PLAYING || !active || !targetToFollow) return;
  // At speed 6 and a 0.02 s frame this is 0.12, so a target 5 units higher lifts the camera by
  // 0.6.
  interpolation = static_cast<float>(speed * world().clock().deltaTime);
  engine::GameObject& cam = gameObject();
  position = cam.Position();
  engine::Vec3 target = targetToFollow->Position();
  // Only upward: a ball at or below the camera's height leaves it where it is.
  if (target.y + yOffset > position.y) {
    float y = engine::Lerp(position.y, target.y + yOffset, interpolation);
    // Sideways easing happens only together with a climb.
    float x = engine::Lerp(position.x, target.x + xOffset, interpolation);
    position.y = y;
    position.x = x;
  }
  cam.SetPosition(position);
}

}  // namespace ringshot
