/*
 * Starts one delayed fade to full alpha, held in a slot, when the component starts.
 */
#include "presentation/ui_animation.h"

#include "engine/world.h"

namespace ringshot {

void UIAnimation::Awake() { canvasGroup = &gameObject(); }

void UIAnimation::Start() {
  if (!canvasGroup) return;
  engine::Tweens& tweens = world().tweens();
  // The third sibling (index 2) waits 2 x 0.5 = 1 s and is fully shown at 1.4 s.
  float delay = kDelayPerSibling * static_cast<float>(SiblingIndex(gameObject()));
  m_fade.Replace(tweens, [&] {
    return tweens.Alpha(*canvasGroup, canvasGroup->alpha, 1, kFadeSeconds, delay,
                        engine::Ease::Linear);
  });
}

}  // namespace ringshot
