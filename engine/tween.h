#pragma once
// Scale and transparency tweens with delay and easing, run in the World's animation step.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/game_object.h"

namespace ringshot::engine {

enum class Ease { Linear, OutBack, InBack, OutQuad, InQuad, InOutQuad };

using TweenId = std::uint64_t;

class Tweens {
 public:
  explicit Tweens(World& world) : m_world(world) {}

  // UI tweens run in real time by default so that panels animate while the game is paused.
  TweenId Scale(GameObject& target, Vec2 from, Vec2 to, float duration, float delay = 0,
                Ease ease = Ease::OutBack, bool unscaled = true, std::function<void()> done = {});
  TweenId Alpha(GameObject& target, float from, float to, float duration, float delay = 0,
                Ease ease = Ease::Linear, bool unscaled = true, std::function<void()> done = {});
  TweenId Rotate(GameObject& target, float from, float to, float duration, float delay = 0,
                 Ease ease = Ease::Linear, bool unscaled = true, std::function<void()> done = {},
                 bool loop = false);
  void Kill(TweenId id);
  void KillAll(const GameObject& target);
  std::size_t Running() const { return m_items.size(); }

  void Advance(float deltaTime, float unscaledDeltaTime);

  // Eased progress for t in [0, 1], computed by tweeny.
  static float Evaluate(Ease ease, float t);

 private:
  enum class Kind { Scale, Alpha, Rotate };
  struct Item {
    TweenId id;
    ObjectId target;
    Kind kind;
    float from[2], to[2];
    float duration, delay;
    // Summed in double: a float sum of thousands of frame steps drifts enough to end a tween a
    // frame late.
    double elapsed = 0;
    Ease ease;
    bool unscaled;
    bool loop;
    std::function<void()> done;
  };
  TweenId Add(Item item);
  World& m_world;
  TweenId m_next = 1;
  std::vector<Item> m_items;
};

}  // namespace ringshot::engine
