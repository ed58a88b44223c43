#pragma once
// The sound settings the audio manager is handed: the two mute flags and where they are kept.

namespace ringshot {

// Where the two mute flags live between runs.
class AudioSettings {
 public:
  virtual ~AudioSettings() = default;
  virtual bool MusicMuted() const = 0;
  virtual bool EffectsMuted() const = 0;
  virtual void SetMusicMuted(bool muted) = 0;
  virtual void SetEffectsMuted(bool muted) = 0;
};

// The flags in the device's local preferences; only a stored 1 reads as muted.
class LocalAudioSettings : public AudioSettings {
 public:
  static constexpr const char* kMusicKey = "MuteMusic";
  static constexpr const char* kEffectsKey = "MuteEfx";
  bool MusicMuted() const override;
  bool EffectsMuted() const override;
  void SetMusicMuted(bool muted) override;
  void SetEffectsMuted(bool muted) override;
};

}  // namespace ringshot
