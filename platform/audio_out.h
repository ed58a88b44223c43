#pragma once
// Sound output: effect clips and one looping music track, by clip name.
// The game's clips: "MenuMusic", "GameMusic", "ButtonClick", "GameOver", "Bullet".
#include <memory>
#include <string>
#include <vector>

namespace ringshot::platform {

class AudioOut {
 public:
  virtual ~AudioOut() = default;
  virtual void PlayEffect(const std::string& clip) = 0;
  virtual void PlayMusic(const std::string& clip) = 0;  // loops until stopped or replaced
  virtual void StopMusic() = 0;
  virtual bool Available() const = 0;  // false when there is no device: then it is silent
};

struct SoundProbe;

// Real sound through SDL2_mixer with the clips synthesised at start; silent if no device opens.
// Unless SDL_AUDIODRIVER names a driver, the probe is asked first: with no sound hardware it says
// once on standard error that sound is off and never opens a device.
std::unique_ptr<AudioOut> MakeSdlAudioOut();
std::unique_ptr<AudioOut> MakeSdlAudioOut(const SoundProbe& probe);

// Silent, and remembers what it was asked to play (headless runs and tests).
class RecordingAudioOut : public AudioOut {
 public:
  void PlayEffect(const std::string& clip) override { effects.push_back(clip); }
  void PlayMusic(const std::string& clip) override {
    music = clip;
    musicPlaying = true;
  }
  void StopMusic() override { musicPlaying = false; }
  bool Available() const override { return false; }
  std::vector<std::string> effects;
  std::string music;
  bool musicPlaying = false;
};

}  // namespace ringshot::platform
