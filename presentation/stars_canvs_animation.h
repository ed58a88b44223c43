#pragma once
// Opens and closes a group of staggered fades together (bound to controls).
#include <vector>

#include "engine/component.h"
#include "presentation/stars_animation.h"

namespace ringshot {

class StarsCanvsAnimation : public engine::Component {
 public:
  std::vector<StarsAnimation*> starsAnimations;  // configured; each lives under this element

  void Open();
  void Close();
};

}  // namespace ringshot
