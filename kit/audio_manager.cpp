/*
 * Plays effects and music through the audio output, subject to two mute flags loaded from the
 * settings at Start. The first manager to wake registers itself as both the instance and the
 * thread's effect player, so PlayEffect calls elsewhere reach it. Toggles change the flag in
 * memory and store it as well.
 */
#include "kit/audio_manager.h"

#include "engine/game_object.h"
#include "engine/world.h"

namespace ringshot {

namespace {
thread_local AudioManager* g_instance = nullptr;  // one game to a thread

const char* ClipName(AudioClip clip) {
  switch (clip) {
    case AudioClip::MenuMusic: return "MenuMusic";
    case AudioClip::GameMusic: return "GameMusic";
    case AudioClip::ButtonClick: return "ButtonClick";
    case AudioClip::GameOver: return "GameOver";
    case AudioClip::Bullet: return "Bullet";
  }
  return "ButtonClick";
}
}  // namespace

AudioManager* AudioManager::Instance() { return g_instance; }

AudioManager::AudioManager(platform::AudioOut& out) : m_out(out), m_settings(m_localSettings) {}

// The settings are held by reference, so the caller's object must outlive this manager.
AudioManager::AudioManager(platform::AudioOut& out, AudioSettings& settings)
    : m_out(out), m_settings(settings) {}

AudioManager::~AudioManager() {
  // Only the registered manager clears the registration; a duplicate being destroyed leaves the
  // first in place.
  if (g_instance == this) Register(nullptr);
}

void AudioManager::Register(AudioManager* manager) {
  g_instance = manager;
  EffectPlayer::Registered() = manager;
}

void AudioManager::Awake() {
  // One manager for the whole game; a second one removes itself.
  if (g_instance && g_instance != this) {
    world().Destroy(gameObject());
    return;
  }
  Register(this);
}

void AudioManager::Start() {
  // A duplicate never registered, so it must not start music.
  if (g_instance != this) return;
  m_musicMuted = m_settings.MusicMuted();
  m_effectsMuted = m_settings.EffectsMuted();
  // Comes after the flags are loaded, since PlayMusic does nothing when music is muted.
  PlayMusic(AudioClip::MenuMusic);
}

void AudioManager::OnDestroy() {
  if (g_instance == this) {
    Register(nullptr);
    if (m_musicPlaying) m_out.StopMusic();
    m_musicPlaying = false;
  }
}

void AudioManager::PlayEffect(AudioClip clip) {
  if (m_effectsMuted) return;
  m_out.PlayEffect(ClipName(clip));
}

void AudioManager::PlayMusic(AudioClip clip) {
  if (m_musicMuted) return;
  m_musicClip = clip;
  if (m_musicPlaying) return;
  m_out.PlayMusic(ClipName(clip));
  m_musicPlaying = true;
}

void AudioManager::StopMusic() {
  m_out.StopMusic();
  m_musicPlaying = false;
}

void AudioManager::ToggleMusic() {
  if (m_musicMuted) {
    // Cleared before PlayMusic, which would otherwise return early.
    m_musicMuted = false;
    PlayMusic(AudioClip::MenuMusic);
    m_settings.SetMusicMuted(false);
  } else {
    m_musicMuted = true;
    StopMusic();
    m_settings.SetMusicMuted(true);
  }
}

void AudioManager::ToggleEffects() {
  m_settings.SetEffectsMuted(!m_effectsMuted);
  m_effectsMuted = !m_effectsMuted;
}

}  // namespace ringshot
