// The game's sounds, synthesised: a few tones, noise bursts and echoes, so the game ships no
// sound files and every form of it (the window, the page) plays the same clips.
#include "platform/sound_clips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ringshot::platform {
namespace {

constexpr int kRate = kClipRate;
constexpr double kTwoPi = 2 * std::numbers::pi;

enum class Wave { Sine, Triangle, Soft, Pluck };

// A mono float buffer. A looping buffer wraps what rings past its end back to its start, so the
// loop point is seamless.
class Track {
 public:
  Track(double seconds, bool loop)
      : m_samples(static_cast<std::size_t>(seconds * kRate), 0.0f), m_loop(loop) {}

  void Add(std::size_t i, float v) {
    if (i >= m_samples.size()) {
      if (!m_loop) return;
      i %= m_samples.size();
    }
    m_samples[i] += v;
  }
  std::size_t Size() const { return m_samples.size(); }
  std::vector<float>& Samples() { return m_samples; }

  // A note: attack, exponential decay, a short release so it never clicks; the pitch may glide.
  void Tone(double start, double length, double freq, float amp, Wave wave, double attack,
            double decay, double endFreq = 0) {
    const auto& table = SineTable();
    // Phases stay non-negative, so the mask alone wraps the table.
    auto sine = [&](double ph) {
      return table[static_cast<std::size_t>(ph * kTableSize) & kTableMask];
    };
    std::size_t first = static_cast<std::size_t>(start * kRate);
    std::size_t count = static_cast<std::size_t>(length * kRate);
    std::size_t attackEnd = static_cast<std::size_t>(attack * kRate);
    std::size_t releaseLen =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::min(0.015, length / 4) * kRate));
    // Envelope and glide advance by a factor per sample: no exp or pow in the loop.
    double fall = std::exp(-1.0 / (decay * kRate));
    double glide = endFreq > 0 ? std::pow(endFreq / freq, 1.0 / static_cast<double>(count)) : 1.0;
    double twang = std::exp(-12.0 / kRate);
    double phase = 0, f = freq, env = 1, overtone = 1;
    for (std::size_t n = 0; n < count; ++n) {
      phase += f / kRate;
      if (phase >= 1) phase -= 1;
      f *= glide;
      double level = n < attackEnd ? static_cast<double>(n) / static_cast<double>(attackEnd) : env;
      if (n >= attackEnd) env *= fall;
      if (count - n < releaseLen)
        level *= static_cast<double>(count - n) / static_cast<double>(releaseLen);
      float s = 0;
      switch (wave) {
        case Wave::Sine: s = sine(phase); break;
        case Wave::Triangle: s = static_cast<float>(4 * std::abs(phase - 0.5) - 1); break;
        case Wave::Soft:  // a square's first few partials: bright but never harsh
          s = sine(phase) + sine(3 * phase) / 3 + sine(5 * phase) / 6;
          break;
        case Wave::Pluck:
          s = sine(phase) + 0.35f * sine(2 * phase) * static_cast<float>(overtone);
          overtone *= twang;
          break;
      }
      Add(first + n, static_cast<float>(s * level * amp));
    }
  }

  // A noise burst (hats, snares, the click's tick); a crude high-pass keeps it crisp.
  void Noise(double start, double length, float amp, double decay, float brightness) {
    std::size_t first = static_cast<std::size_t>(start * kRate);
    std::size_t count = static_cast<std::size_t>(length * kRate);
    float prev = 0;
    double env = 1, fall = std::exp(-1.0 / (decay * kRate));
    for (std::size_t n = 0; n < count; ++n, env *= fall) {
      m_noise = m_noise * 1664525u + 1013904223u;
      float white = static_cast<float>(m_noise >> 8) / static_cast<float>(1u << 24) * 2 - 1;
      float s = white - (1 - brightness) * prev;
      prev = white;
      Add(first + n, static_cast<float>(s * amp * env));
    }
  }

  // Feedback echo; on a loop the tail wraps around like everything else.
  void Echo(double delay, float feedback, int repeats) {
    std::size_t d = static_cast<std::size_t>(delay * kRate);
    std::vector<float> dry = m_samples;
    float gain = feedback;
    for (int r = 1; r <= repeats; ++r, gain *= feedback)
      for (std::size_t i = 0; i < dry.size(); ++i)
        Add(i + d * static_cast<std::size_t>(r), dry[i] * gain);
  }

  void Normalize(float peak) {
    float top = 0;
    for (float s : m_samples) top = std::max(top, std::abs(s));
    if (top > 1e-6f)
      for (float& s : m_samples) s *= peak / top;
  }

 private:
  static constexpr std::size_t kTableSize = 4096;
  static constexpr std::size_t kTableMask = kTableSize - 1;
  static const std::array<float, kTableSize>& SineTable() {
    static const std::array<float, kTableSize> table = [] {
      std::array<float, kTableSize> t{};
      for (std::size_t i = 0; i < kTableSize; ++i)
        t[i] = static_cast<float>(std::sin(kTwoPi * static_cast<double>(i) / kTableSize));
      return t;
    }();
    return table;
  }

  std::vector<float> m_samples;
  bool m_loop;
  std::uint32_t m_noise = 0x12345u;
};

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Four chords of two seconds each; a calm arpeggio of plucked eighths over a soft bass.
Track MenuMusic() {
  Track t(8.0, true);
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};  // C Am F G
  const int pattern[8] = {0, 1, 2, 3, 4, 3, 2, 1};
  for (int c = 0; c < 4; ++c) {
    const int* ch = chords[c];
    const int tones[5] = {ch[0], ch[1], ch[2], ch[0] + 12, ch[1] + 12};
    double bar = c * 2.0;
    t.Tone(bar, 2.2, Midi(ch[0] - 24), 0.30f, Wave::Sine, 0.08, 1.6);
    t.Tone(bar, 2.0, Midi(ch[0] - 12), 0.08f, Wave::Triangle, 0.4, 2.5);
    for (int i = 0; i < 8; ++i)
      t.Tone(bar + i * 0.25, 0.9, Midi(tones[pattern[i]]), 0.20f, Wave::Pluck, 0.006, 0.35);
  }
  t.Echo(0.375, 0.35, 3);
  t.Normalize(0.7f);
  return t;
}

// 120 beats a minute, sixteenth-note arpeggios over a driving bass, kick, clap and hats.
Track GameMusic() {
  Track t(8.0, true);
  const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {60, 64, 67}, {55, 59, 62}};  // Am F C G
  const int pattern[16] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 5};
  for (int c = 0; c < 4; ++c) {
    const int* ch = chords[c];
    const int tones[6] = {ch[0] + 12, ch[1] + 12, ch[2] + 12, ch[0] + 24, ch[1] + 24, ch[2] + 24};
    double bar = c * 2.0;
    for (int i = 0; i < 16; ++i) {
      t.Tone(bar + i * 0.125, 0.2, Midi(tones[pattern[i]]), 0.11f, Wave::Soft, 0.003, 0.09);
      if (i % 2 == 0)
        t.Tone(bar + i * 0.125, 0.24, Midi(ch[0] - 12 + (i % 4 == 2 ? 12 : 0)), 0.22f,
               Wave::Triangle, 0.004, 0.15);
    }
    for (int beat = 0; beat < 4; ++beat) {
      double at = bar + beat * 0.5;
      t.Tone(at, 0.22, 150, 0.55f, Wave::Sine, 0.002, 0.08, 45);
      t.Noise(at + 0.25, 0.05, 0.07f, 0.012, 0.9f);
      if (beat % 2 == 1) t.Noise(at, 0.16, 0.18f, 0.05, 0.6f);
    }
  }
  t.Echo(0.1875, 0.2, 2);
  t.Normalize(0.75f);
  return t;
}

Track ButtonClick() {
  Track t(0.06, false);
  t.Tone(0, 0.06, 1400, 0.5f, Wave::Sine, 0.001, 0.012, 900);
  t.Noise(0, 0.006, 0.25f, 0.002, 0.9f);
  t.Normalize(0.8f);
  return t;
}

// Four falling notes, the last held with a sagging pitch.
Track GameOver() {
  Track t(1.7, false);
  const int notes[4] = {67, 64, 60, 55};
  for (int i = 0; i < 3; ++i) {
    t.Tone(i * 0.22, 0.3, Midi(notes[i]), 0.35f, Wave::Triangle, 0.005, 0.18);
    t.Tone(i * 0.22, 0.3, Midi(notes[i] + 12), 0.08f, Wave::Sine, 0.005, 0.12);
  }
  t.Tone(0.66, 1.0, Midi(notes[3]), 0.4f, Wave::Triangle, 0.01, 0.5, Midi(notes[3] - 1));
  t.Tone(0.66, 1.0, Midi(notes[3] - 12), 0.25f, Wave::Sine, 0.01, 0.5, Midi(notes[3] - 13));
  t.Normalize(0.8f);
  return t;
}

Track Bullet() {
  Track t(0.16, false);
  t.Tone(0, 0.16, 1500, 0.4f, Wave::Soft, 0.002, 0.06, 260);
  t.Normalize(0.6f);
  return t;
}

}  // namespace

std::vector<SoundClip> SynthesiseGameClips() {
  std::vector<SoundClip> clips;
  auto add = [&](const char* name, Track track, bool loop) {
    clips.push_back({name, std::move(track.Samples()), loop});
  };
  add("MenuMusic", MenuMusic(), true);
  add("GameMusic", GameMusic(), true);
  add("ButtonClick", ButtonClick(), false);
  add("GameOver", GameOver(), false);
  add("Bullet", Bullet(), false);
  return clips;
}

}  // namespace ringshot::platform
