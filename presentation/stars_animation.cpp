/*
 * Fades one element in and out through a single slot, so a hide during a fade-in replaces it.
 */
#include "presentation/stars_animation.h"

#include "engine/world.h"

namespace ringshot {

namespace {
constexpr float kHideSeconds = 0.4f;
}

void StarsAnimation::Awake() { canvasGroup = &gameObject(); }

void StarsAnimation::ShowAnimation() {
  if (!canvasGroup) return;
  engine::Tweens& tweens = world().tweens();
  // At the default 0.1 s the first sibling starts at once and the fourth (index 3) waits 0.3 s.
  float delay = delayAnimation * static_cast<float>(SiblingIndex(gameObject()));
  m_fade.Replace(tweens, [&] {
    return tweens.Alpha(*canvasGroup, 0, fadeValue, timeAnimation, delay, engine::Ease::Linear);
  });
}

void StarsAnimation::HideAnimation() {
  if (!canvasGroup) return;
  engine::Tweens& tweens = world().tweens();
  m_fade.Replace(tweens, [&] {
    // Starts from the element's present alpha rather than fadeValue, since the fade-in may have
    // been cut short.
    return tweens.Alpha(*canvasGroup, canvasGroup->alpha, 0, kHideSeconds, 0, engine::Ease::Linear);
  });
}

}  // namespace ringshot
