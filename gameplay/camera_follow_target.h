#pragma once
// Eases the camera upward after the ball while a run is played; never scrolls back down.
#include "engine/component.h"
#include "engine/math.h"

namespace ringshot {

namespace engine {
class Animator;
class GameObject;
}  // namespace engine

class UIManager;

class CameraFollowTarget : public engine::Component {
 public:
  engine::GameObject* targetToFollow = nullptr;  // configured: the ball
  float speed = 6;
  float yOffset = 0;                 // configured
  float xOffset = 0;                 // configured
  UIManager* uIManager = nullptr;    // configured; UIManager::uimanager when left empty
  engine::Animator* anim = nullptr;  // configured; the camera's own animator when left empty

  void EnableDisableFollow(bool status) { active = status; }
  // A new run: not following, nothing carried over from the last one.
  void ResetFollow() {
    active = false;
    interpolation = 0;
    position = {};
  }
  void ShakeCamera();
  bool Following() const { return active; }

  void Awake() override;
  void LateUpdate() override;

 private:
  float interpolation = 0;
  engine::Vec3 position{};
  bool active = false;
};

}  // namespace ringshot
