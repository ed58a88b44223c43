/*
 * A click on the bound button finds this component by its object's id and plays HapticType through
 * Vibration, which checks the player's setting first.
 */
#include "presentation/haptics_buttons.h"

#include "engine/ui.h"
#include "engine/world.h"
#include "presentation/vibration.h"

namespace ringshot {

void HapticsButtons::TaskbarHaptics() { Vibration::Play(HapticType); }

void HapticsButtons::BindTo(engine::UIButton& button) {
  button.AddListener([w = &world(), id = gameObject().Id()] {
    if (auto* obj = w->Get(id))
      if (auto* self = obj->GetComponent<HapticsButtons>()) self->TaskbarHaptics();
  });
}

}  // namespace ringshot
