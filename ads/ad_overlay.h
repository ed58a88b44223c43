#pragma once
// The full-screen overlay the local ad network plays its creatives in: a clip the game renders
// itself (rings orbiting a ball in the game's colours), the time left, and the close control.
// It follows what the controller's SDK shows and holds the game's clock while it is up.
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace ringshot {
namespace engine {
class GameObject;
class UIText;
class UIImage;
}  // namespace engine

class AdOverlay : public engine::Component {
 public:
  engine::GameObject* screen = nullptr;  // the overlay's screen (shown = active)
  engine::UIText* title = nullptr;
  engine::UIText* countdown = nullptr;
  engine::UIText* closeLabel = nullptr;
  engine::GameObject* closeButton = nullptr;   // AdCloseButton with its shadow, shown together
  engine::UIImage* progress = nullptr;         // radial fill of the time played
  std::vector<engine::GameObject*> clipParts;  // the generated clip's moving pieces
  std::vector<engine::Color> clipColors;

  bool Shown() const { return m_shown; }

  void LateUpdate() override;

 private:
  void Open();
  void Close();
  void DrawClip(double t);

  bool m_shown = false;
};

}  // namespace ringshot
