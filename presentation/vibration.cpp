/*
 * Gates haptics on the stored setting, read again at each Play, so a toggle counts from the next
 * haptic.
 */
#include "presentation/vibration.h"

#include "economy/pref_manager.h"

namespace ringshot {

bool Vibration::IsOn() { return PrefManager::GetInt(PrefKeys::Vibration, 0) == 0; }

void Vibration::Play(platform::HapticType type) {
  if (IsOn()) platform::Haptics::Play(type);
}

}  // namespace ringshot
