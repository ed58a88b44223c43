#pragma once
// A staggered entrance: before its first frame the element fades to full alpha after 0.5 s per
// sibling before it. It starts from whatever alpha it was given.
#include "engine/component.h"
#include "presentation/tween_slot.h"

namespace ringshot {

class UIAnimation : public engine::Component {
 public:
  static constexpr float kFadeSeconds = 0.4f;
  static constexpr float kDelayPerSibling = 0.5f;

  engine::GameObject* canvasGroup = nullptr;  // the element's transparency group, found when made

  void Awake() override;
  void Start() override;

 private:
  TweenSlot m_fade;
};

}  // namespace ringshot
