#pragma once
// Animation states played by name: each has a length and keyed tracks of what it changes.
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"

namespace ringshot::engine {

enum class AnimProperty { Scale, ScaleX, ScaleY, Alpha, Rotation, OffsetX, OffsetY, Visible };

struct AnimKey {
  float time;
  float value;
};

struct AnimTrack {
  AnimProperty property;
  std::vector<AnimKey> keys;  // sorted by time; values between keys are linear
  std::string target = {};    // child path from the animator's object; empty for the object
};

struct AnimState {
  std::string name;
  float length = 1;
  bool loop = false;
  std::vector<AnimTrack> tracks;
  std::string next = {};  // state to go on to at the end (unless looping)
};

class Animator : public Component {
 public:
  bool useUnscaledTime = false;
  std::function<void(const std::string& state)> onStateEnd;

  void AddState(AnimState state);
  void Play(const std::string& name);
  const std::string& CurrentState() const { return m_current; }
  float StateTime() const { return m_time; }
  bool HasState(const std::string& name) const;

  // Called by the World in its animation step.
  void Advance(float deltaTime, float unscaledDeltaTime);

 private:
  const AnimState* Find(const std::string& name) const;
  void Apply(const AnimState& state, float t);
  std::vector<AnimState> m_states;
  std::string m_current;
  float m_time = 0;
  bool m_finished = true;
};

}  // namespace ringshot::engine
