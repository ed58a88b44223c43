/*
 * Plays named states by sampling keyed tracks into object properties. Play selects a state and
 * writes its first pose; Advance then moves the state's clock on, has Apply write the pose for
 * that time, and wraps, or finishes and goes on to the next state. m_finished starts true and is
 * set again when a state ends, so Advance does nothing until Play clears it.
 */
#include "engine/animation.h"

#include <algorithm>

#include "engine/game_object.h"

namespace ringshot::engine {

namespace {
// Holds the end values outside the keys and gives 0 when there are none. Keys (0, 1) and (0.5, 2)
// at t = 0.25 give 1 + 1 * 0.25 / 0.5 = 1.5.
float Sample(const std::vector<AnimKey>& keys, float t) {
  if (keys.empty()) return 0;
  if (t <= keys.front().time) return keys.front().value;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].time) {
      const AnimKey& a = keys[i - 1];
      const AnimKey& b = keys[i];
      float span = b.time - a.time;
      return span <= 0 ? b.value : a.value + (b.value - a.value) * (t - a.time) / span;
    }
  }
  return keys.back().value;
}
}  // namespace

void Animator::AddState(AnimState state) {
  for (auto& s : m_states)
    if (s.name == state.name) {
      s = std::move(state);
      return;
    }
  m_states.push_back(std::move(state));
}

bool Animator::HasState(const std::string& name) const { return Find(name) != nullptr; }

const AnimState* Animator::Find(const std::string& name) const {
  for (auto& s : m_states)
    if (s.name == name) return &s;
  return nullptr;
}

void Animator::Play(const std::string& name) {
  const AnimState* state = Find(name);
  // An unknown name leaves the running state as it is.
  if (!state) return;
  m_current = name;
  m_time = 0;
  m_finished = false;
  Apply(*state, 0);
}

void Animator::Advance(float deltaTime, float unscaledDeltaTime) {
  if (m_finished || m_current.empty()) return;
  const AnimState* state = Find(m_current);
  if (!state) return;
  m_time += useUnscaledTime ? unscaledDeltaTime : deltaTime;
  if (m_time < state->length) {
    Apply(*state, m_time);
    return;
  }
  // With length 0.5, a time of 1.2 wraps to 0.2. The subtraction would never end at length 0, so
  // such a loop finishes like a plain state.
  if (state->loop && state->length > 0) {
    while (m_time >= state->length) m_time -= state->length;
    Apply(*state, m_time);
    return;
  }
  Apply(*state, state->length);
  // Set before the callback, since a Play made there clears it again; if that chose a different
  // state, next is skipped.
  m_finished = true;
  std::string ended = m_current;
  if (onStateEnd) onStateEnd(ended);
  if (!state->next.empty() && m_current == ended) Play(state->next);
}

void Animator::Apply(const AnimState& state, float t) {
  for (const AnimTrack& track : state.tracks) {
    GameObject* target = track.target.empty() ? &gameObject() : gameObject().Find(track.target);
    if (!target) continue;
    float v = Sample(track.keys, t);
    // Read afresh for each track, so a ScaleX track followed by a ScaleY track keeps both results.
    Vec2 scale = target->LocalScale();
    switch (track.property) {
      case AnimProperty::Scale: target->SetLocalScale({v, v}); break;
      case AnimProperty::ScaleX: target->SetLocalScale({v, scale.y}); break;
      case AnimProperty::ScaleY: target->SetLocalScale({scale.x, v}); break;
      case AnimProperty::Alpha: target->alpha = v; break;
      case AnimProperty::Rotation: target->SetLocalRotation(v); break;
      case AnimProperty::OffsetX: target->visualOffset.x = v; break;
      case AnimProperty::OffsetY: target->visualOffset.y = v; break;
      case AnimProperty::Visible: target->drawVisible = v >= 0.5f; break;
    }
  }
}

}  // namespace ringshot::engine
