#pragma once
// Keeps the in-play HUD off the field: the score with the run's clock under it sits in the first
// of its spots that no circle or shield covers, and steps out of sight while none is free, so the
// player always sees the target and the shields they must slip past.
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui.h"

namespace ringshot {

class HudLayout : public engine::Component {
 public:
  engine::GameObject* group = nullptr;  // configured: the part that moves (its UIRect's offset)
  // configured: what the group shows; an active part's rectangle must stay clear of the field.
  std::vector<engine::GameObject*> parts;
  // configured: a label among the parts whose box is kept to the width of its text, so a short
  // score claims no more of the screen than it draws.
  engine::UIText* fitText = nullptr;
  std::vector<engine::Vec2> spots;  // configured: offsets to try, the preferred first
  float reach = 1.45f;              // world units from a circle's centre its shields reach
  float margin = 6;                 // reference pixels kept clear round the field's parts
  float fadeSeconds = 0.15f;        // the fade-in at a new spot

  void LateUpdate() override;

  // The reference-screen rectangles the field's circles, shields included, cover this frame
  // (none without a camera).
  static std::vector<engine::ScreenRect> FieldRects(const engine::World& world, float reach);
  static bool Overlap(const engine::ScreenRect& a, const engine::ScreenRect& b, float margin = 0);

  int Spot() const { return m_spot; }  // the spot in use, -1 while hidden

 private:
  int m_spot = 0;
};

}  // namespace ringshot
