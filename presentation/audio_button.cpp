#include "presentation/audio_button.h"

#include "economy/pref_manager.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "kit/audio_manager.h"

namespace ringshot {

namespace {
// Without an audio manager there is nothing to play, but the setting is still the player's:
// read and flip the stored flag the manager would keep.
bool StoredMuted(const char* key) { return PrefManager::GetInt(key, 0) == 1; }
}  // namespace

void AudioButton::Start() {
  if (!PrefManager::HasKey(PrefKeys::Vibration)) {
    PrefManager::SetInt(PrefKeys::Vibration, 0);
    if (vibration) Show(vibrationon, true);
  }
  if (vibration) {
    if (PrefManager::GetInt(PrefKeys::Vibration, 0) == 0)
      Show(vibrationon, true);
    else
      Show(vibrationoff, false);
    return;
  }
  SetButton();
}

void AudioButton::SetButton() {
  AudioManager* audio = AudioManager::Instance();
  if (efx) {
    bool muted = audio ? audio->EffectsMuted() : StoredMuted(PrefKeys::MuteEfx);
    Show(muted ? efxOffSprite : efxOnSprite, !muted);
  } else {
    bool muted = audio ? audio->MusicMuted() : StoredMuted(PrefKeys::MuteMusic);
    Show(muted ? musicOffSprite : musicOnSprite, !muted);
  }
}

void AudioButton::MusicButtonClicked() {
  if (auto* audio = AudioManager::Instance())
    audio->ToggleMusic();
  else
    PrefManager::SetInt(PrefKeys::MuteMusic, StoredMuted(PrefKeys::MuteMusic) ? 0 : 1);
  // A settings change is kept at once, so it survives the game being killed.
  PrefManager::Save();
  PlayEffect(AudioClip::ButtonClick);
  SetButton();
}

void AudioButton::EfxButtonClicked() {
  if (auto* audio = AudioManager::Instance())
    audio->ToggleEffects();
  else
    PrefManager::SetInt(PrefKeys::MuteEfx, StoredMuted(PrefKeys::MuteEfx) ? 0 : 1);
  PrefManager::Save();
  // After the toggle: muting effects is silent, unmuting clicks.
  PlayEffect(AudioClip::ButtonClick);
  SetButton();
}

void AudioButton::vibrationbutton() {
  if (PrefManager::GetInt(PrefKeys::Vibration, 0) != 0) {
    PrefManager::SetInt(PrefKeys::Vibration, 0);
    if (vibration) Show(vibrationon, true);
  } else {
    PrefManager::SetInt(PrefKeys::Vibration, 1);
    if (vibration) Show(vibrationoff, false);
  }
  PrefManager::Save();
  PlayEffect(AudioClip::ButtonClick);
}

void AudioButton::BindTo(engine::UIButton& button) {
  button.AddListener([w = &world(), id = gameObject().Id()] {
    auto* obj = w->Get(id);
    auto* self = obj ? obj->GetComponent<AudioButton>() : nullptr;
    if (!self) return;
    if (self->vibration)
      self->vibrationbutton();
    else if (self->efx)
      self->EfxButtonClicked();
    else
      self->MusicButtonClicked();
  });
}

void AudioButton::Show(const SpriteLook& look, bool on) {
  if (spriteButton) {
    spriteButton->sprite = look.sprite;
    spriteButton->color = look.color;
  }
  if (On) On->SetActive(on);
  if (Off) Off->SetActive(!on);
}

}  // namespace ringshot
