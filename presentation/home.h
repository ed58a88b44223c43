#pragma once
// The home screen's tab marker: when the screen becomes active only its own tab shows as chosen.
#include <vector>

#include "engine/component.h"

namespace ringshot {
namespace engine {
class GameObject;
}

class home : public engine::Component {
 public:
  std::vector<engine::GameObject*> unselected;  // hidden when the screen opens
  engine::GameObject* selected = nullptr;       // shown when the screen opens

  void OnEnable() override;
};

}  // namespace ringshot
