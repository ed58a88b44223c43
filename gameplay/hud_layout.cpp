#include "gameplay/hud_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/draw_list.h"
#include "engine/game_object.h"
#include "engine/renderer.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "gameplay/obstacle.h"

namespace ringshot {

std::vector<engine::ScreenRect> HudLayout::FieldRects(const engine::World& world, float reach) {
  std::vector<engine::ScreenRect> out;
  const engine::GameObject* camObject = world.Find("Main Camera");
  const engine::Camera* cam = camObject ? camObject->GetComponent<engine::Camera>() : nullptr;
  if (!cam || cam->orthographicSize <= 0) return out;
  // As the renderer maps the world: the camera at the screen's centre, y up.
  float scale = engine::kReferenceHeight / (2 * cam->orthographicSize);
  engine::Vec2 c = camObject->DrawPosition();
  for (engine::GameObject* o : world.FindObjectsWithTag("Obstacle")) {
    const Obstacle* circle = o->GetComponent<Obstacle>();
    if (o->IsDestroyed() || !o->ActiveInHierarchy() || !circle) continue;
    engine::Vec2 p = o->DrawPosition();
    engine::Vec2 s = o->LossyScale();
    float r = reach * std::max(std::abs(s.x), std::abs(s.y)) * scale;
    out.push_back({{engine::kReferenceWidth / 2 + (p.x - c.x) * scale,
                    engine::kReferenceHeight / 2 - (p.y - c.y) * scale},
                   {2 * r, 2 * r}});
  }
  return out;
}

bool HudLayout::Overlap(const engine::ScreenRect& a, const engine::ScreenRect& b, float margin) {
  return std::abs(a.center.x - b.center.x) < (a.size.x + b.size.x) / 2 + margin &&
         std::abs(a.center.y - b.center.y) < (a.size.y + b.size.y) / 2 + margin;
}

void HudLayout::LateUpdate() {
  if (!group || spots.empty() || !group->ActiveInHierarchy()) return;
  auto* rect = group->GetComponent<engine::UIRect>();
  if (!rect) return;
  if (fitText) {
    if (auto* box = fitText->gameObject().GetComponent<engine::UIRect>()) {
      // Bold digits run at about 0.64 of the font size (a little more, to be safe).
      float width = 0.66f * fitText->fontSize * static_cast<float>(fitText->text.size()) + 12;
      box->size.x = std::max(width, fitText->fontSize * 0.8f);
    }
  }
  std::vector<engine::ScreenRect> field = FieldRects(world(), reach);
  auto free = [&](engine::Vec2 offset) {
    rect->offset = offset;
    for (engine::GameObject* part : parts) {
      if (!part || !part->ActiveInHierarchy()) continue;
      engine::ScreenRect here = world().ui().RectOf(*part);
      for (const engine::ScreenRect& f : field)
        if (Overlap(here, f, margin)) return false;
    }
    return true;
  };
  // Stay put while the spot in use is free, so the score only moves when it must.
  int chosen = -1;
  if (m_spot >= 0 && free(spots[static_cast<std::size_t>(m_spot)])) chosen = m_spot;
  for (std::size_t i = 0; chosen < 0 && i < spots.size(); ++i)
    if (free(spots[i])) chosen = static_cast<int>(i);

  engine::Tweens& tweens = world().tweens();
  if (chosen < 0) {
    // Nowhere free: out of sight at once, and back as soon as a spot clears.
    tweens.KillAll(*group);
    group->alpha = 0;
    m_spot = -1;
    return;
  }
  rect->offset = spots[static_cast<std::size_t>(chosen)];
  if (chosen != m_spot) {
    tweens.KillAll(*group);
    tweens.Alpha(*group, 0, 1, fadeSeconds, 0, engine::Ease::Linear);
  }
  m_spot = chosen;
}

}  // namespace ringshot
