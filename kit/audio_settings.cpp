/*
 * Keeps each mute flag as 0 or 1 in the player preferences, reading the store on every call; a key
 * not yet written counts as 0, so sound starts unmuted.
 */
#include "kit/audio_settings.h"

#include "platform/prefs/player_prefs.h"

namespace ringshot {

bool LocalAudioSettings::MusicMuted() const {
  return platform::PlayerPrefs::Store().GetInt(kMusicKey, 0) == 1;
}
bool LocalAudioSettings::EffectsMuted() const {
  return platform::PlayerPrefs::Store().GetInt(kEffectsKey, 0) == 1;
}
void LocalAudioSettings::SetMusicMuted(bool muted) {
  platform::PlayerPrefs::Store().SetInt(kMusicKey, muted ? 1 : 0);
}
void LocalAudioSettings::SetEffectsMuted(bool muted) {
  platform::PlayerPrefs::Store().SetInt(kEffectsKey, muted ? 1 : 0);
}

}  // namespace ringshot
