// Sound through SDL2_mixer. The game's clips (platform/sound_clips) are synthesised into memory
// when the device opens; without a device everything here is silent.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/audio_out.h"
#include "platform/sound_clips.h"
#include "platform/sound_probe.h"

namespace ringshot::platform {
namespace {

constexpr int kRate = kClipRate;  // SDL_mixer converts to whatever the device wants

// 16-bit mono WAV in memory, which SDL_mixer loads and converts to the device's format.
std::vector<std::uint8_t> ToWav(const std::vector<float>& samples) {
  std::vector<std::uint8_t> out;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&](const char* s) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(s[i]));
  };
  std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.reserve(44 + bytes);
  tag("RIFF");
  put32(36 + bytes);
  tag("WAVE");
  tag("fmt ");
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  tag("data");
  put32(bytes);
  for (float s : samples)
    put16(
        static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767)));
  return out;
}

class SdlAudioOut : public AudioOut {
 public:
  explicit SdlAudioOut(bool open) {
    if (!open) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    if (Mix_OpenAudio(kRate, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    m_open = true;
    Mix_AllocateChannels(16);
    Mix_ReserveChannels(2);  // two music channels, so a change of track can cross-fade
    for (int ch = 0; ch < 2; ++ch) Mix_Volume(ch, MIX_MAX_VOLUME * 55 / 100);
    for (const SoundClip& clip : SynthesiseGameClips()) Load(clip.name, clip.samples);
  }

  ~SdlAudioOut() override {
    if (!m_open) return;
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : m_clips) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void PlayEffect(const std::string& clip) override {
    if (Mix_Chunk* chunk = Find(clip)) Mix_PlayChannel(-1, chunk, 0);
  }

  void PlayMusic(const std::string& clip) override {
    Mix_Chunk* chunk = Find(clip);
    if (!chunk) return;
    // Asking for the track that is already on keeps it going instead of restarting it.
    if (clip == m_music && Mix_Playing(m_musicChannel) &&
        Mix_FadingChannel(m_musicChannel) != MIX_FADING_OUT)
      return;
    if (Mix_Playing(m_musicChannel)) Mix_FadeOutChannel(m_musicChannel, 300);
    m_musicChannel = 1 - m_musicChannel;
    Mix_HaltChannel(m_musicChannel);
    Mix_FadeInChannel(m_musicChannel, chunk, -1, 300);
    m_music = clip;
  }

  void StopMusic() override {
    if (!m_open) return;
    for (int ch = 0; ch < 2; ++ch)
      if (Mix_Playing(ch)) Mix_FadeOutChannel(ch, 250);
    m_music.clear();
  }

  bool Available() const override { return m_open; }

 private:
  void Load(const std::string& name, const std::vector<float>& samples) {
    std::vector<std::uint8_t> wav = ToWav(samples);
    SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    if (Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr) m_clips[name] = chunk;
  }

  Mix_Chunk* Find(const std::string& clip) const {
    if (!m_open) return nullptr;
    auto it = m_clips.find(clip);
    return it == m_clips.end() ? nullptr : it->second;
  }

  bool m_open = false;
  std::map<std::string, Mix_Chunk*> m_clips;
  std::string m_music;
  int m_musicChannel = 0;
};

}  // namespace

std::unique_ptr<AudioOut> MakeSdlAudioOut() { return MakeSdlAudioOut(SoundProbe::FromSystem()); }

std::unique_ptr<AudioOut> MakeSdlAudioOut(const SoundProbe& probe) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  std::string why;
  if ((!driver || !*driver) && !SoundHardwarePresent(probe, &why)) {
    static bool said = false;  // one line per run, however many times sound is set up
    if (!said) std::fprintf(stderr, "ringshot: sound is off (%s)\n", why.c_str());
    said = true;
    return std::make_unique<SdlAudioOut>(false);
  }
  return std::make_unique<SdlAudioOut>(true);
}

}  // namespace ringshot::platform
