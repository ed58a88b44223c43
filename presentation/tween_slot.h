#pragma once
// Helpers the screen animations share.
#include "engine/game_object.h"
#include "engine/tween.h"

namespace ringshot {

// Holds the one tween an animation keeps running for a purpose: starting the next one replaces
// it, so repeated calls never pile tweens up on the same value.
class TweenSlot {
 public:
  template <class Start>
  void Replace(engine::Tweens& tweens, Start start) {
    Stop(tweens);
    m_id = start();
  }
  void Stop(engine::Tweens& tweens) {
    if (m_id) tweens.Kill(m_id);
    m_id = 0;
  }
  engine::TweenId Id() const { return m_id; }

 private:
  engine::TweenId m_id = 0;
};

// The element's place among its parent's children (0 for the first, and for a root).
inline int SiblingIndex(const engine::GameObject& element) {
  const engine::GameObject* parent = element.Parent();
  if (!parent) return 0;
  const auto& children = parent->Children();
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i] == &element) return static_cast<int>(i);
  return 0;
}

}  // namespace ringshot
