#pragma once
// Screen-space UI at a reference size of 540 x 960 (portrait), origin top-left, y down.
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/draw_list.h"
#include "engine/game_object.h"

namespace ringshot::engine {

class Canvas : public Component {
 public:
  int sortOrder = 0;
};

// Placement inside the parent element: the anchor is a point of the parent (0..1 each way), the
// offset is in pixels from it, the size is the element's own. Local scale scales around the centre.
class UIRect : public Component {
 public:
  Vec2 anchor{0.5f, 0.5f};
  Vec2 offset{};
  Vec2 size{100, 100};
};

enum class ImageShape { Rect, RoundedRect, Circle, Ring, Sprite };

class UIImage : public Component {
 public:
  Color color{};
  ImageShape shape = ImageShape::Rect;
  std::string sprite;
  float corner = 12;
  float thickness = 8;   // rings
  float fillAmount = 1;  // radial fill, clockwise from the top
  bool raycastTarget = true;
  // A press on it belongs to the screens though it is no button: a curtain over everything
  // (an ad) takes the tap, so nothing under it, the play field included, gets it.
  bool takesPress = false;
  // When set, these pixels are drawn instead of the shape: over the rectangle, or for a Circle
  // the picture's middle square scaled into the disc.
  std::shared_ptr<const Picture> picture;
};

class UIText : public Component {
 public:
  std::string text;
  float fontSize = 28;
  Color color{};
  TextAlign align = TextAlign::Center;
  bool bold = false;
  bool raycastTarget = false;
};

class UIButton : public Component {
 public:
  bool interactable = true;
  std::vector<std::function<void()>> onClick;
  void AddListener(std::function<void()> fn) { onClick.push_back(std::move(fn)); }
  void Click();
};

struct ScreenRect {
  Vec2 center{};
  Vec2 size{};
  Vec2 scale{1, 1};
  // Degrees the element is turned by, its own and its parents' summed: anticlockwise as the
  // player sees it (the element convention, y up). Taps still test the unturned box.
  float rotation = 0;
  bool Contains(Vec2 p) const {
    return p.x >= center.x - size.x / 2 && p.x <= center.x + size.x / 2 &&
           p.y >= center.y - size.y / 2 && p.y <= center.y + size.y / 2;
  }
};

class World;

class UISystem {
 public:
  explicit UISystem(World& world) : m_world(world) {}

  // Every element under the point across all canvases, top first.
  std::vector<GameObject*> RaycastUI(Vec2 point) const;
  ScreenRect RectOf(const GameObject& element) const;
  // The object's own button, or the nearest one up its parents (clicks bubble up).
  static UIButton* ButtonFor(GameObject* hit);
  // The shown, clickable button whose object has that name (scripts and tests click by name).
  GameObject* FindVisibleButton(const std::string& name) const;
  // The names FindVisibleButton would find now, each once, in drawing order.
  std::vector<std::string> VisibleButtonNames() const;

  // Presses and releases from this frame's input: a release over the button pressed clicks it;
  // then the screens' keys (keyPass). Every screen change a frame's input makes happens here,
  // before the play field moves.
  void ProcessPointer();
  std::function<void()> keyPass;
  // The press held now, or pressed and released this frame, began on a button or on an element
  // that takes presses: it is the screens' tap, never a shot on the play field.
  bool PressTaken() const { return m_pressTaken; }
  void Draw(DrawList& out) const;

 private:
  void Collect(GameObject& obj, int canvasOrder, std::vector<std::pair<int, GameObject*>>& out,
               int& index) const;
  void DrawElement(const GameObject& obj, float parentAlpha, DrawList& out) const;
  void ProcessPress();
  World& m_world;
  ObjectId m_pressed = 0;
  bool m_pressTaken = false;
};

}  // namespace ringshot::engine
