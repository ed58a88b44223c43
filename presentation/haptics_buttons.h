#pragma once
// Tab-bar buttons whose only feedback is a haptic.
#include "engine/component.h"
#include "platform/haptics.h"

namespace ringshot {
namespace engine {
class UIButton;
}

class HapticsButtons : public engine::Component {
 public:
  platform::HapticType HapticType = platform::HapticType::HeavyImpact;

  // Bound to the button's click; silent while vibration is off.
  void TaskbarHaptics();

  // Adds TaskbarHaptics to the button's clicks. The click finds this component through its
  // object, so a destroyed component is never called.
  void BindTo(engine::UIButton& button);
};

}  // namespace ringshot
