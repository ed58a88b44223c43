#pragma once
// The game's clips, synthesised at start: "MenuMusic" and "GameMusic" (seamless loops),
// "ButtonClick", "GameOver" and "Bullet". Mono floats in -1..1 at kClipRate samples a second.
#include <string>
#include <vector>

namespace ringshot::platform {

inline constexpr int kClipRate = 44100;

struct SoundClip {
  std::string name;
  std::vector<float> samples;
  bool loop = false;
};

std::vector<SoundClip> SynthesiseGameClips();

}  // namespace ringshot::platform
