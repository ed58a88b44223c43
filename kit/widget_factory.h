#pragma once
// Screens are described as trees of named widgets and made by the widget factory, which adds
// the looks of the style (shadows, shine, rims, corners) so that a screen file only says what
// goes where:
//
//   Screen("Pause", {Backdrop(), Panel("PauseCard", Centre({0, 0}, {430, 500}), {
//       Label("Title", Top({0, 66}, {380, 56}), "PAUSED", Bold(46, style.text)),
//       Button("ResumeButton", Centre({0, -60}, {330, 94}), "RESUME", {...})})})
//
// Children are made, and so drawn, in the order they are listed.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/math.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "kit/ui_style.h"

namespace ringshot::widgets {

using engine::Color;
using engine::ImageShape;
using engine::Vec2;

inline constexpr Vec2 kTop{0.5f, 0};
inline constexpr Vec2 kCentre{0.5f, 0.5f};
inline constexpr Vec2 kBottom{0.5f, 1};
inline constexpr Vec2 kTopLeft{0, 0};
inline constexpr Vec2 kTopRight{1, 0};

// Where an element sits in its parent (see engine::UIRect).
struct Place {
  Vec2 anchor = kCentre;
  Vec2 offset{};
  Vec2 size{};
};
inline Place At(Vec2 anchor, Vec2 offset, Vec2 size) { return {anchor, offset, size}; }
inline Place Top(Vec2 offset, Vec2 size) { return {kTop, offset, size}; }
inline Place Centre(Vec2 offset, Vec2 size) { return {kCentre, offset, size}; }
inline Place Bottom(Vec2 offset, Vec2 size) { return {kBottom, offset, size}; }

// What an image draws.
struct Fill {
  ImageShape shape = ImageShape::Rect;
  Color color{};
  std::optional<float> corner;     // the style's corner when unset
  std::optional<float> thickness;  // rings; the image's own default when unset
  bool raycast = false;            // takes taps
  std::string sprite;              // Sprite: the name of the look the game draws

  Fill Corner(float c) const {
    Fill f = *this;
    f.corner = c;
    return f;
  }
  Fill Thickness(float t) const {
    Fill f = *this;
    f.thickness = t;
    return f;
  }
};
inline Fill Shaped(ImageShape shape, Color c) {
  Fill f;
  f.shape = shape;
  f.color = c;
  return f;
}
inline Fill Rect(Color c) { return Shaped(ImageShape::Rect, c); }
inline Fill Rounded(Color c) { return Shaped(ImageShape::RoundedRect, c); }
inline Fill Disc(Color c) { return Shaped(ImageShape::Circle, c); }
inline Fill RingOf(Color c, float thickness) {
  return Shaped(ImageShape::Ring, c).Thickness(thickness);
}
// A named look (a ball's skin, say) drawn in shades of `c`.
inline Fill SpriteOf(std::string name, Color c) {
  Fill f = Shaped(ImageShape::Sprite, c);
  f.sprite = std::move(name);
  return f;
}

struct TextLook {
  float size = 28;
  Color color{};
  bool bold = false;
};
inline TextLook Bold(float size, Color color) { return {size, color, true}; }
inline TextLook Regular(float size, Color color) { return {size, color, false}; }

struct ButtonLook {
  Color color{};
  Color textColor{};
  float fontSize = 36;
};

struct Widget {
  enum class Kind {
    Element,
    Image,
    Label,
    Button,
    RoundButton,
    TextButton,
    Panel,
    Backdrop,
    TextField
  };
  Kind kind = Kind::Element;
  std::string name;
  Place place;
  Fill fill;             // Image; the colour of a RoundButton
  std::string text;      // Label text, Button caption
  TextLook look;         // Label
  ButtonLook button;     // Button
  std::string subtitle;  // Button, a smaller second line under the caption
  std::vector<Widget> children;
};

// A plain element: a rectangle that only places its children.
Widget Element(std::string name, Place place, std::vector<Widget> children = {});
// A full-screen element with nothing to draw: a screen's root.
Widget Screen(std::string name, std::vector<Widget> children);
Widget Image(std::string name, Place place, Fill fill, std::vector<Widget> children = {});
Widget Label(std::string name, Place place, std::string text, TextLook look);
// A rounded button with a drop shadow ("<name>Shadow", made before it), a shine and a centred
// caption (object "Label"), and with a subtitle an object "Subtitle" under it. Children draw on
// the button's face, above the caption.
Widget Button(std::string name, Place place, std::string caption, ButtonLook look,
              std::string subtitle = {}, std::vector<Widget> children = {});
// A round button with a drop shadow; its children draw the icon inside it.
Widget RoundButton(std::string name, Vec2 anchor, Vec2 offset, float diameter, Color color,
                   std::vector<Widget> icon = {});
// A flat button that is only its caption (object "Label"): links and tabs.
Widget TextButton(std::string name, Place place, std::string caption, TextLook look);
// A card with a soft shadow ("<name>Shadow") and a light rim ("Rim"); children go on the card.
Widget Panel(std::string name, Place place, std::vector<Widget> children);
// Dims what lies behind an overlay and takes the taps meant for it (object "Backdrop").
Widget Backdrop();
// A one-line text field on a rounded field colour; `placeholder` shows while it is empty.
Widget TextField(std::string name, Place place, std::string placeholder, Color field,
                 TextLook look);
// Icon parts, each an object "Icon": a bar with round ends, a dot.
Widget IconBar(Vec2 offset, Vec2 size, Color color);
Widget IconDot(Vec2 offset, float diameter, Color color);

class WidgetFactory {
 public:
  WidgetFactory(engine::World& world, const UiStyle& style) : m_world(world), m_style(style) {}

  // Makes the described tree under `parent` and returns the widget's own object.
  engine::GameObject& Build(const Widget& widget, engine::GameObject* parent);

  // A root object with a canvas; its screens draw in `sortOrder` (higher on top).
  engine::GameObject& Canvas(const std::string& name, int sortOrder);
  engine::GameObject& Element(const std::string& name, engine::GameObject* parent,
                              const Place& place);
  engine::GameObject& Screen(const std::string& name, engine::GameObject* parent);
  engine::UIImage& Image(engine::GameObject& object, const Fill& fill);
  engine::UIText& Label(const std::string& name, engine::GameObject* parent, const Place& place,
                        const std::string& text, const TextLook& look);
  engine::GameObject& Button(const std::string& name, engine::GameObject& parent,
                             const Place& place, const std::string& caption, const ButtonLook& look,
                             const std::string& subtitle = {});
  engine::GameObject& RoundButton(const std::string& name, engine::GameObject& parent,
                                  const Place& place, Color color);
  engine::GameObject& TextButton(const std::string& name, engine::GameObject& parent,
                                 const Place& place, const std::string& caption,
                                 const TextLook& look);
  engine::GameObject& Panel(const std::string& name, engine::GameObject& parent,
                            const Place& place);
  engine::GameObject& Backdrop(engine::GameObject& parent);
  engine::GameObject& TextField(const std::string& name, engine::GameObject& parent,
                                const Place& place, const std::string& placeholder, Color field,
                                const TextLook& look);

  const UiStyle& style() const { return m_style; }

 private:
  engine::World& m_world;
  const UiStyle& m_style;
};

// The object named `name` somewhere under `root`; a screen asking for a part it does not have is
// a fault in its description, so this throws std::logic_error.
engine::GameObject& Part(engine::GameObject& root, const std::string& name);

template <class T>
T& PartComponent(engine::GameObject& root, const std::string& name) {
  engine::GameObject& part = Part(root, name);
  T* component = part.GetComponent<T>();
  if (!component) throw std::logic_error("widget '" + name + "' lacks the expected component");
  return *component;
}

// Adds what a click on the button named `name` under `root` does.
void OnClick(engine::GameObject& root, const std::string& name, std::function<void()> action);

}  // namespace ringshot::widgets
