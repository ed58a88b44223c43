/*
 * Gathers the three settings into one value, with music and effects turned from muted into on, and
 * writes it as JSON.
 */
#include "presentation/settings_snapshot.h"

#include "economy/pref_manager.h"
#include "kit/audio_manager.h"
#include "presentation/vibration.h"

namespace ringshot {

SettingsSnapshot SettingsSnapshot::Current() {
  SettingsSnapshot s;
  if (auto* audio = AudioManager::Instance()) {
    s.music = !audio->MusicMuted();
    s.efx = !audio->EffectsMuted();
  } else {
    // The stored keys are mute flags: 1 means off, and a missing key reads as 0, so it counts as
    // on.
    s.music = PrefManager::GetInt(PrefKeys::MuteMusic, 0) != 1;
    s.efx = PrefManager::GetInt(PrefKeys::MuteEfx, 0) != 1;
  }
  s.vibration = Vibration::IsOn();
  return s;
}

nlohmann::json SettingsSnapshot::ToJson() const {
  return {{"music", music}, {"efx", efx}, {"vibration", vibration}};
}

}  // namespace ringshot
