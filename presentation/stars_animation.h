#pragma once
// One element of a staggered fade: it fades in after a delay that grows with its place among
// its siblings, and fades out at once.
#include "engine/component.h"
#include "presentation/tween_slot.h"

namespace ringshot {

class StarsAnimation : public engine::Component {
 public:
  engine::GameObject* canvasGroup = nullptr;  // the element's transparency group, found when made
  float fadeValue = 1;                        // the alpha it fades in to
  float timeAnimation = 0.4f;                 // seconds of the fade-in
  float delayAnimation = 0.1f;                // seconds of delay per sibling before it

  void Awake() override;
  void OnEnable() override { ShowAnimation(); }

  // Alpha to 0, then a linear fade to fadeValue after delayAnimation x the sibling index.
  void ShowAnimation();
  // A linear fade to 0 over 0.4 s, starting now.
  void HideAnimation();

 private:
  TweenSlot m_fade;  // a show and a hide never fight over the alpha
};

}  // namespace ringshot
