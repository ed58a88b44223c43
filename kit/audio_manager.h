#pragma once
// The panel kit's audio manager: one effects source, one music source, five clips, two mute flags
// kept in the local keys "MuteMusic" and "MuteEfx" (or wherever the game's settings say).
#include <memory>

#include "engine/component.h"
#include "kit/audio_clip.h"
#include "kit/audio_settings.h"
#include "platform/audio_out.h"

namespace ringshot {

class AudioManager : public engine::Component, public EffectPlayer {
 public:
  // The registered instance; a second one destroys its own object. Null before one exists.
  static AudioManager* Instance();

  // With no settings handed in, the flags are kept in the local preferences.
  explicit AudioManager(platform::AudioOut& out);
  AudioManager(platform::AudioOut& out, AudioSettings& settings);
  ~AudioManager() override;  // a world torn down calls no moments; never leave Instance dangling

  void PlayEffect(AudioClip clip) override;  // nothing while effects are muted
  void PlayMusic(AudioClip clip);            // nothing while music is muted
  void StopMusic();
  void ToggleMusic();
  void ToggleEffects();
  bool MusicMuted() const { return m_musicMuted; }
  bool EffectsMuted() const { return m_effectsMuted; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  platform::AudioOut& m_out;
  LocalAudioSettings m_localSettings;
  AudioSettings& m_settings;
  bool m_musicMuted = false;
  bool m_effectsMuted = false;
  bool m_musicPlaying = false;
  AudioClip m_musicClip = AudioClip::MenuMusic;

  static void Register(AudioManager* manager);  // the instance, and the effect player with it
};

}  // namespace ringshot
