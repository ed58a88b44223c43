/*
 * Restarts the scale-in through one slot, which kills the old tween before the new one is made.
 */
#include "presentation/pop_up_animation.h"

#include "engine/world.h"

namespace ringshot {

void ScaleInAnimationBase::ShowPopUpAnimation() {
  if (!tweenGo) tweenGo = &gameObject();
  engine::GameObject& target = *tweenGo;
  engine::Tweens& tweens = world().tweens();
  m_scale.Replace(tweens, [&] {
    // With the defaults the scale goes from 0 to 1 in 0.3 s, passing 1 briefly because of OutBack.
    return tweens.Scale(target, {scaleX, scaleY}, {1, 1}, showTime, 0, showEase);
  });
}

}  // namespace ringshot
