#pragma once
// A screen's panel that shows and hides itself (the kit's AnimatedPanel, kit/animated_panel.h):
// whoever only shows and hides screens finds it on a screen's object through this face, and needs
// nothing of the kit's library.
#include <functional>

namespace ringshot {

class ShowablePanel {
 public:
  virtual void Show(bool animate, std::function<void()> completed = {}) = 0;
  virtual void Hide(bool animate, std::function<void()> completed = {}) = 0;

 protected:
  ~ShowablePanel() = default;
};

}  // namespace ringshot
