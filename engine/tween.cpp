/*
 * Runs timed changes of a game object's scale, alpha or rotation. Starting a tween writes its
 * first value to the target at once and queues an Item; Advance, called once per frame, moves the
 * queued items on, maps their progress through Evaluate and writes the mixed value back. Targets
 * are held by id and looked up in the world each time, so an object may vanish while its tween is
 * running. Completion callbacks wait until the list has been cleaned up, so they can start or kill
 * tweens themselves.
 */
#include "engine/tween.h"

#include <algorithm>

#include "engine/tweeny_include.h"
#include "engine/world.h"

namespace ringshot::engine {

namespace {
// Sums of frame times can land just short of the duration; this margin avoids one more frame for
// such a remainder.
constexpr double kEndSlack = 1e-5;

template <class E>
tweeny::tween<float> MakeCurve(E easing) {
  // The curve runs from 0 to 1, so its value is the eased fraction itself. The length here is
  // unrelated to a tween's duration, as seek receives a fraction.
  return tweeny::from(0.0f).to(1.0f).during(10000).via(easing);
}
}  // namespace

// The shared curves are moved by seek, so calls must not overlap on several threads. The back
// easings leave the 0 to 1 range on the way, so a value can briefly pass its end points.
float Tweens::Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  // One curve per easing, reused: tweeny evaluates the eased value at the seek point.
  static auto linear = MakeCurve(tweeny::easing::linear);
  static auto outBack = MakeCurve(tweeny::easing::backOut);
  static auto inBack = MakeCurve(tweeny::easing::backIn);
  static auto outQuad = MakeCurve(tweeny::easing::quadraticOut);
  static auto inQuad = MakeCurve(tweeny::easing::quadraticIn);
  static auto inOutQuad = MakeCurve(tweeny::easing::quadraticInOut);
  tweeny::tween<float>* curve = &linear;
  switch (ease) {
    case Ease::Linear: curve = &linear; break;
    case Ease::OutBack: curve = &outBack; break;
    case Ease::InBack: curve = &inBack; break;
    case Ease::OutQuad: curve = &outQuad; break;
    case Ease::InQuad: curve = &inQuad; break;
    case Ease::InOutQuad: curve = &inOutQuad; break;
  }
  // Returns exactly 1 at the end, so the target does not depend on the curve's rounding there.
  if (t >= 1.0f) return 1.0f;
  return curve->seek(t, true);
}

TweenId Tweens::Add(Item item) {
  item.id = m_next++;
  TweenId id = item.id;
  m_items.push_back(std::move(item));
  return id;
}

TweenId Tweens::Scale(GameObject& target, Vec2 from, Vec2 to, float duration, float delay,
                      Ease ease, bool unscaled, std::function<void()> done) {
  // Set before any delay has passed, so the target waits at its starting scale. Other tweens on
  // the same target stay queued; if two drive the same property, the later one in the list wins
  // each frame.
  target.SetLocalScale(from);
  return Add({0,
              target.Id(),
              Kind::Scale,
              {from.x, from.y},
              {to.x, to.y},
              duration,
              delay,
              0,
              ease,
              unscaled,
              false,
              std::move(done)});
}

TweenId Tweens::Alpha(GameObject& target, float from, float to, float duration, float delay,
                      Ease ease, bool unscaled, std::function<void()> done) {
  target.alpha = from;
  // Alpha and rotation use the first slot of from and to; Advance ignores the second.
  return Add({0,
              target.Id(),
              Kind::Alpha,
              {from, 0},
              {to, 0},
              duration,
              delay,
              0,
              ease,
              unscaled,
              false,
              std::move(done)});
}

// The angle is mixed as a plain number, not along the shorter way: 350 to 10 turns back through
// 340 degrees. A looping 0 to 360 spins steadily with a linear ease.
TweenId Tweens::Rotate(GameObject& target, float from, float to, float duration, float delay,
                       Ease ease, bool unscaled, std::function<void()> done, bool loop) {
  target.SetLocalRotation(from);
  return Add({0,
              target.Id(),
              Kind::Rotate,
              {from, 0},
              {to, 0},
              duration,
              delay,
              0,
              ease,
              unscaled,
              loop,
              std::move(done)});
}

// The tween stops where it is and its callback is not run. An unknown id changes nothing.
void Tweens::Kill(TweenId id) {
  std::erase_if(m_items, [id](const Item& i) { return i.id == id; });
}

void Tweens::KillAll(const GameObject& target) {
  ObjectId t = target.Id();
  std::erase_if(m_items, [t](const Item& i) { return i.target == t; });
}

void Tweens::Advance(float deltaTime, float unscaledDeltaTime) {
  std::vector<std::function<void()>> finished;
  for (auto& item : m_items) {
    GameObject* obj = m_world.Get(item.target);
    if (!obj) {
      // A negative duration marks the item for removal after the loop; erasing here would disturb
      // the iteration. The callback is dropped with it.
      item.duration = -1;  // target gone
      continue;
    }
    item.elapsed += item.unscaled ? unscaledDeltaTime : deltaTime;
    double t = item.elapsed - item.delay;
    if (t < 0) continue;
    // A tween whose time is within rounding of its length has ended on this frame.
    bool ended = t + kEndSlack >= item.duration;
    // A zero duration jumps straight to the end value on the first update after the delay.
    float p = item.duration > 0 ? static_cast<float>(t / item.duration) : 1;
    if (ended && !item.loop) p = 1;
    if (item.loop && ended) {
      // Keeps the overshoot, so the loop does not drift: with duration 2 and t at 2.1, p goes from
      // 1.05 to 0.05 and the next pass starts 0.1 in. If the slack ended it early, p - 1 is
      // slightly negative and becomes 0.
      item.elapsed -= item.duration;
      p = std::max(0.0f, p - 1);
    }
    float e = Evaluate(item.ease, std::min(p, 1.0f));
    auto mix = [&](int k) { return item.from[k] + (item.to[k] - item.from[k]) * e; };
    switch (item.kind) {
      case Kind::Scale: obj->SetLocalScale({mix(0), mix(1)}); break;
      case Kind::Alpha: obj->alpha = mix(0); break;
      case Kind::Rotate: obj->SetLocalRotation(mix(0)); break;
    }
    if (ended && !item.loop) {
      // Moved out because the item is erased before the callbacks run.
      if (item.done) finished.push_back(std::move(item.done));
      item.duration = -1;
    }
  }
  std::erase_if(m_items, [](const Item& i) { return i.duration < 0; });
  // Running these inside the loop could grow m_items and invalidate the reference in use. A
  // callback already collected here still runs if an earlier one kills its target's tweens.
  for (auto& fn : finished) fn();
}

}  // namespace ringshot::engine
