#pragma once
// A panel's pop-in: when the element becomes active it jumps to a small scale and eases out to
// full size.
#include "engine/component.h"
#include "engine/tween.h"
#include "presentation/tween_slot.h"

namespace ringshot {

// The fields and the scale-in that PopUpAnimation and ScaleAnimation share.
class ScaleInAnimationBase : public engine::Component {
 public:
  float showTime = 0.3f;
  float hideTime = 0.2f;  // kept for a hide animation that nothing plays yet
  float scaleX = 0;       // the scale the element starts from
  float scaleY = 0;
  engine::Ease showEase = engine::Ease::OutBack;
  engine::Ease hideEase = engine::Ease::InBack;
  engine::GameObject* tweenGo = nullptr;  // the element to animate; its own element when unset

  void OnEnable() override { ShowPopUpAnimation(); }

  // Sets the scale to (scaleX, scaleY) and tweens it to 1 over showTime, in real time so that a
  // panel opened while the game is paused still animates. Replaces a scale-in still running.
  void ShowPopUpAnimation();

  // The scale tween now running, 0 when none has been started.
  engine::TweenId RunningTween() const { return m_scale.Id(); }

 private:
  TweenSlot m_scale;
};

class PopUpAnimation : public ScaleInAnimationBase {};

}  // namespace ringshot
