/*
 * Shows and hides a panel by tweening its alpha and scale together. Both directions first kill the
 * object's running tweens, then either jump straight to the end state or animate, with the scale
 * tween's end running the completion. A finished hide restores full size and alpha on the inactive
 * object.
 */
#include "kit/animated_panel.h"

#include <memory>

#include "engine/game_object.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "kit/ui_registry.h"

namespace ringshot {

namespace {
constexpr engine::Vec2 kSmall{0.85f, 0.85f};
constexpr engine::Vec2 kFull{1, 1};
}  // namespace

AnimatedPanel::~AnimatedPanel() { UIRegistry::Forget(this); }

void AnimatedPanel::Show(bool animate, std::function<void()> completed) {
  auto& obj = gameObject();
  auto& tweens = world().tweens();
  tweens.KillAll(obj);  // a show during a hide wins
  obj.SetActive(true);
  // On this instant path the completion runs before Show returns.
  if (!animate || !animated || showSeconds <= 0) {
    obj.SetLocalScale(kFull);
    obj.alpha = 1;
    if (completed) completed();
    return;
  }
  // The scale tween carries the completion; both run the same length in real time.
  tweens.Alpha(obj, 0, 1, showSeconds * 0.8f, 0, engine::Ease::Linear, true);
  // With the default 0.25 s the fade ends at 0.2 s, so completion waits for the longer scale
  // tween.
  tweens.Scale(obj, kSmall, kFull, showSeconds, 0, engine::Ease::OutBack, true,
               [completed = std::move(completed)] {
                 if (completed) completed();
               });
}

void AnimatedPanel::Hide(bool animate, std::function<void()> completed) {
  auto& obj = gameObject();
  auto& tweens = world().tweens();
  tweens.KillAll(obj);
  // An already inactive panel has nothing to animate, but still gets its scale and alpha reset and
  // its completion called.
  if (!animate || !animated || hideSeconds <= 0 || !obj.ActiveSelf()) {
    obj.SetActive(false);
    obj.SetLocalScale(kFull);
    obj.alpha = 1;
    if (completed) completed();
    return;
  }
  engine::GameObject* target = &obj;
  engine::ObjectId id = obj.Id();
  engine::World* w = &world();
  // Starts from the current alpha and scale, so hiding a half-shown panel does not jump.
  tweens.Alpha(obj, obj.alpha, 0, hideSeconds, 0, engine::Ease::Linear, true);
  tweens.Scale(obj, obj.LocalScale(), kSmall, hideSeconds, 0, engine::Ease::InBack, true,
               [w, id, target, completed = std::move(completed)] {
                 // The tween only finishes while its object exists, but check all the same.
                 if (w->Get(id) == target) {
                   target->SetActive(false);
                   target->SetLocalScale(kFull);
                   target->alpha = 1;
                 }
                 if (completed) completed();
               });
}

}  // namespace ringshot
