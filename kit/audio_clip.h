#pragma once
// The game's sound clips, and the one effect player they are played on: the audio manager while
// it is registered (kit/audio_manager.h). Without one, an effect is silent, as on a field that
// plays on its own. Nothing here needs the kit's library: the play field plays its effects
// through this header alone.
namespace ringshot {

enum class AudioClip { MenuMusic, GameMusic, ButtonClick, GameOver, Bullet };

class EffectPlayer {
 public:
  virtual void PlayEffect(AudioClip clip) = 0;

  // The registered player of this thread (one game to a thread); null when none.
  static EffectPlayer*& Registered() {
    static thread_local EffectPlayer* player = nullptr;
    return player;
  }

 protected:
  ~EffectPlayer() = default;
};

// Plays the effect when an effect player is registered; silent otherwise.
inline void PlayEffect(AudioClip clip) {
  if (EffectPlayer* player = EffectPlayer::Registered()) player->PlayEffect(clip);
}

}  // namespace ringshot
