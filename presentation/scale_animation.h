#pragma once
// Holds an element just past the start of its scale-in: every frame the scale goes back to
// (scaleX, scaleY) and the scale-in starts again.
#include "presentation/pop_up_animation.h"

namespace ringshot {

class ScaleAnimation : public ScaleInAnimationBase {
 public:
  // Each frame's restart replaces the previous frame's tween rather than adding to it, so one
  // tween per element is ever running.
  void Update() override { ShowPopUpAnimation(); }
};

}  // namespace ringshot
