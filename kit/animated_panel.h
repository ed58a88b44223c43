#pragma once
// The panel kit's animated show/hide base: Show makes the panel active and plays its show
// animation, Hide plays the hide animation and then makes it inactive.
#include <functional>

#include "engine/component.h"
#include "kit/showable_panel.h"

namespace ringshot {

class AnimatedPanel : public engine::Component, public ShowablePanel {
 public:
  bool animated = true;  // scale/fade in and out (runs in real time, so it works while paused)
  float showSeconds = 0.25f;
  float hideSeconds = 0.18f;

  ~AnimatedPanel() override;  // leaves the shared registry

  void Show(bool animate, std::function<void()> completed = {}) override;
  void Hide(bool animate, std::function<void()> completed = {}) override;
};

}  // namespace ringshot
