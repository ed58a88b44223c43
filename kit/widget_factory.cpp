/*
 * Works in two stages: the free functions fill in plain Widget values without touching the world,
 * and WidgetFactory::Build later walks such a tree and creates the objects. Build picks the
 * factory method for the widget's kind, then builds the children under the object that method
 * returned. The composite methods are put together from Element, Image and Label, with sizes and
 * shades taken from the style. Part and OnClick come last, finding the built objects by name so
 * that a screen can attach its behaviour.
 */
#include "kit/widget_factory.h"

#include "engine/ui_text_field.h"

#include <algorithm>
#include <utility>

namespace ringshot::widgets {

using engine::GameObject;

// The other describing functions mostly start from this one and then change the kind, so a field
// they leave alone keeps the Widget default.
Widget Element(std::string name, Place place, std::vector<Widget> children) {
  Widget w;
  w.kind = Widget::Kind::Element;
  w.name = std::move(name);
  w.place = place;
  w.children = std::move(children);
  return w;
}

Widget Screen(std::string name, std::vector<Widget> children) {
  return Element(std::move(name), Centre({}, {engine::kReferenceWidth, engine::kReferenceHeight}),
                 std::move(children));
}

Widget Image(std::string name, Place place, Fill fill, std::vector<Widget> children) {
  Widget w = Element(std::move(name), place, std::move(children));
  w.kind = Widget::Kind::Image;
  w.fill = fill;
  return w;
}

Widget Label(std::string name, Place place, std::string text, TextLook look) {
  Widget w = Element(std::move(name), place);
  w.kind = Widget::Kind::Label;
  w.text = std::move(text);
  w.look = look;
  return w;
}

Widget Button(std::string name, Place place, std::string caption, ButtonLook look,
              std::string subtitle, std::vector<Widget> children) {
  Widget w = Element(std::move(name), place, std::move(children));
  w.kind = Widget::Kind::Button;
  w.text = std::move(caption);
  w.button = look;
  w.subtitle = std::move(subtitle);
  return w;
}

Widget TextField(std::string name, Place place, std::string placeholder, Color field,
                 TextLook look) {
  Widget w = Element(std::move(name), place);
  w.kind = Widget::Kind::TextField;
  w.text = std::move(placeholder);
  // Build passes on just the colour of this fill; the shape and the taps are set again by the
  // factory's own TextField. The same holds for the Disc of a RoundButton.
  w.fill = Rounded(field);
  w.look = look;
  return w;
}

Widget RoundButton(std::string name, Vec2 anchor, Vec2 offset, float diameter, Color color,
                   std::vector<Widget> icon) {
  Widget w = Element(std::move(name), At(anchor, offset, {diameter, diameter}), std::move(icon));
  w.kind = Widget::Kind::RoundButton;
  w.fill = Disc(color);
  return w;
}

Widget Panel(std::string name, Place place, std::vector<Widget> children) {
  Widget w = Element(std::move(name), place, std::move(children));
  w.kind = Widget::Kind::Panel;
  return w;
}

// The place stays at its default because Build hands over only the parent; the size comes from the
// style.
Widget Backdrop() {
  Widget w;
  w.kind = Widget::Kind::Backdrop;
  w.name = "Backdrop";
  return w;
}

Widget TextButton(std::string name, Place place, std::string caption, TextLook look) {
  Widget w;
  w.kind = Widget::Kind::TextButton;
  w.name = std::move(name);
  w.place = place;
  w.text = std::move(caption);
  w.look = look;
  return w;
}

Widget IconBar(Vec2 offset, Vec2 size, Color color) {
  // Half the shorter side as corner radius makes the ends round: a bar of 10 by 30 gets a corner
  // of 5.
  return Image("Icon", Centre(offset, size), Rounded(color).Corner(std::min(size.x, size.y) / 2));
}

Widget IconDot(Vec2 offset, float diameter, Color color) {
  return Image("Icon", Centre(offset, {diameter, diameter}), Disc(color));
}

// Returns the object that carries the widget's own name, not its shadow. The parent may be null
// for an Element, Image or Label; the other kinds dereference it, so they need a real one.
GameObject& WidgetFactory::Build(const Widget& w, GameObject* parent) {
  GameObject* made = nullptr;
  switch (w.kind) {
    case Widget::Kind::Element: made = &Element(w.name, parent, w.place); break;
    case Widget::Kind::Image:
      made = &Element(w.name, parent, w.place);
      Image(*made, w.fill);
      break;
    case Widget::Kind::Label:
      made = &Label(w.name, parent, w.place, w.text, w.look).gameObject();
      break;
    case Widget::Kind::Button:
      made = &Button(w.name, *parent, w.place, w.text, w.button, w.subtitle);
      break;
    case Widget::Kind::RoundButton:
      made = &RoundButton(w.name, *parent, w.place, w.fill.color);
      break;
    case Widget::Kind::TextButton:
      made = &TextButton(w.name, *parent, w.place, w.text, w.look);
      break;
    case Widget::Kind::Panel: made = &Panel(w.name, *parent, w.place); break;
    case Widget::Kind::Backdrop: made = &Backdrop(*parent); break;
    case Widget::Kind::TextField:
      made = &TextField(w.name, *parent, w.place, w.text, w.fill.color, w.look);
      break;
  }
  // The children come after the widget's own parts, which is why an icon or badge draws over a
  // button's shine and caption. They hang on the face, so they move with it.
  for (const Widget& child : w.children) Build(child, made);
  return *made;
}

// The field is a tappable box with a text inside it and an input component that drives that text.
// The button component is there for its click, which gives the input the focus.
GameObject& WidgetFactory::TextField(const std::string& name, GameObject& parent,
                                     const Place& place, const std::string& placeholder,
                                     Color field, const TextLook& look) {
  GameObject& o = Element(name, &parent, place);
  Fill fill = Rounded(field);
  fill.raycast = true;
  Image(o, fill);
  o.AddComponent<engine::UIButton>();
  // The text box is 28 narrower than the field and centred, so the left-aligned text starts 14 in
  // from the edge.
  engine::UIText& text =
      Label("Text", &o, Centre({0, 0}, {place.size.x - 28, place.size.y}), placeholder, look);
  text.align = engine::TextAlign::Left;
  engine::UITextField& input = o.AddComponent<engine::UITextField>();
  input.label = &text;
  input.placeholder = placeholder;
  // The listener keeps a reference to the input, which sits on the same object as the button.
  // Removing the input alone would leave that reference dangling.
  o.GetComponent<engine::UIButton>()->AddListener([&input] { input.Focus(); });
  return o;
}

GameObject& WidgetFactory::Canvas(const std::string& name, int sortOrder) {
  GameObject& o = m_world.CreateObject(name);
  o.AddComponent<engine::Canvas>().sortOrder = sortOrder;
  return o;
}

// Gives the object its rectangle, which the methods below rely on for placement. Canvas is the
// exception: it makes a root object without one.
GameObject& WidgetFactory::Element(const std::string& name, GameObject* parent,
                                   const Place& place) {
  GameObject& o = m_world.CreateObject(name, parent);
  auto& r = o.AddComponent<engine::UIRect>();
  r.anchor = place.anchor;
  r.offset = place.offset;
  r.size = place.size;
  return o;
}

GameObject& WidgetFactory::Screen(const std::string& name, GameObject* parent) {
  return Element(name, parent, Centre({}, {engine::kReferenceWidth, engine::kReferenceHeight}));
}

engine::UIImage& WidgetFactory::Image(GameObject& o, const Fill& fill) {
  auto& img = o.AddComponent<engine::UIImage>();
  img.shape = fill.shape;
  img.color = fill.color;
  // An unset corner falls back to the style, whereas an unset thickness leaves the image
  // component's default untouched.
  img.corner = fill.corner.value_or(m_style.corner);
  if (fill.thickness) img.thickness = *fill.thickness;
  img.raycastTarget = fill.raycast;
  img.sprite = fill.sprite;
  return img;
}

engine::UIText& WidgetFactory::Label(const std::string& name, GameObject* parent,
                                     const Place& place, const std::string& text,
                                     const TextLook& look) {
  GameObject& o = Element(name, parent, place);
  auto& t = o.AddComponent<engine::UIText>();
  t.text = text;
  t.fontSize = look.size;
  t.color = look.color;
  t.bold = look.bold;
  return t;
}

// The shadow is a sibling made before the button, so it draws underneath. It does not follow the
// button: code that hides, moves or destroys the button must do the same to the object named with
// the "Shadow" suffix.
GameObject& WidgetFactory::Button(const std::string& name, GameObject& parent, const Place& place,
                                  const std::string& caption, const ButtonLook& look,
                                  const std::string& subtitle) {
  const UiStyle& s = m_style;
  const Vec2 size = place.size;
  GameObject& shadow =
      Element(name + "Shadow", &parent, At(place.anchor, place.offset + s.buttonShadowDrop, size));
  Image(shadow, Rounded(UiStyle::Darker(look.color, s.buttonShadowShade)));
  GameObject& b = Element(name, &parent, place);
  Fill face = Rounded(look.color);
  // The face takes the taps; the shadow, shine and texts keep the Fill default or have no image,
  // so a tap is meant for this one object.
  face.raycast = true;
  Image(b, face);
  b.AddComponent<engine::UIButton>();
  // A lighter upper half reads as a soft bevel.
  Image(Element("Shine", &b, Top({0, size.y * 0.25f}, {size.x - 2 * s.corner, size.y * 0.38f})),
        Rounded(s.buttonShine).Corner(s.corner * s.buttonShineCorner));
  // A subtitle pushes the caption up to make room. On a button 100 high the caption's centre moves
  // up 13 and the subtitle sits 24 below the middle.
  float captionY = subtitle.empty() ? 0 : -size.y * 0.13f;
  Label("Label", &b, Centre({0, captionY}, {size.x - s.captionInset, look.fontSize * 1.3f}),
        caption, Bold(look.fontSize, look.textColor));
  if (!subtitle.empty())
    Label("Subtitle", &b,
          Centre({0, size.y * 0.24f}, {size.x - s.captionInset, look.fontSize * 0.6f}), subtitle,
          Regular(look.fontSize * 0.42f, look.textColor.WithAlpha(s.subtitleAlpha)));
  return b;
}

// Shadow and face are discs of the same size, and the shadow is again a sibling. No caption is
// made, since the icon comes from the widget's children.
GameObject& WidgetFactory::RoundButton(const std::string& name, GameObject& parent,
                                       const Place& place, Color color) {
  const UiStyle& s = m_style;
  GameObject& shadow =
      Element(name + "Shadow", &parent,
              At(place.anchor, place.offset + s.roundButtonShadowDrop, place.size));
  Image(shadow, Disc(UiStyle::Darker(color, s.roundButtonShadowShade)));
  GameObject& b = Element(name, &parent, place);
  Fill face = Disc(color);
  face.raycast = true;
  Image(b, face);
  b.AddComponent<engine::UIButton>();
  return b;
}

GameObject& WidgetFactory::TextButton(const std::string& name, GameObject& parent,
                                      const Place& place, const std::string& caption,
                                      const TextLook& look) {
  GameObject& b = Element(name, &parent, place);
  // Clear, but it takes the taps of its whole box.
  Fill hit = Rect(Color{0, 0, 0, 0});
  hit.raycast = true;
  Image(b, hit);
  b.AddComponent<engine::UIButton>();
  // The caption box equals the tap box, so the place's size governs both.
  Label("Label", &b, Centre({}, place.size), caption, look);
  return b;
}

// For a centred card the default growth of 8 adds 4 on each side, and the drop of 10 then leaves
// 14 of shadow showing below and none above. The shadow is a sibling and has to be hidden or moved
// along with the card.
GameObject& WidgetFactory::Panel(const std::string& name, GameObject& parent, const Place& place) {
  const UiStyle& s = m_style;
  // A soft shadow under the card, then the card itself.
  GameObject& shadow =
      Element(name + "Shadow", &parent,
              At(place.anchor, place.offset + s.cardShadowDrop, place.size + s.cardShadowGrow));
  Image(shadow, Rounded(s.cardShadow).Corner(s.corner + s.cardShadowCornerGrow));
  GameObject& card = Element(name, &parent, place);
  Fill face = Rounded(s.panel).Corner(s.corner + s.cardCornerGrow);
  // The card takes taps itself, so one that misses its buttons is not left to what lies behind.
  face.raycast = true;
  Image(card, face);
  // A light rim along the top edge gives the card some depth.
  GameObject& rim =
      Element("Rim", &card,
              Top({0, s.cardRimInset}, {place.size.x - 2 * s.corner, s.cardRimHeight}));
  // The rim ends one style corner short of each side, clear of the rounding: a card 430 wide with
  // corner 26 gets a rim of 378.
  Image(rim, Rounded(s.cardRim).Corner(s.cardRimCorner));
  return card;
}

GameObject& WidgetFactory::Backdrop(GameObject& parent) {
  const UiStyle& s = m_style;
  GameObject& o = Element("Backdrop", &parent, Centre({}, s.backdropSize));
  Fill dim = Rect(s.backdrop.WithAlpha(s.dim));
  // Without this the dimmed screen behind would still receive taps.
  dim.raycast = true;
  Image(o, dim);
  return o;
}

// Names should be unique below the root that is searched. Each captioned button holds an object
// called "Label", so reaching one particular caption takes that button as the root.
GameObject& Part(GameObject& root, const std::string& name) {
  if (GameObject* found = root.FindDeep(name)) return *found;
  throw std::logic_error("screen '" + root.name + "' has no widget named '" + name + "'");
}

// A missing widget, or one without a button component, throws here while the screen is being wired
// up, not later at the click.
void OnClick(GameObject& root, const std::string& name, std::function<void()> action) {
  PartComponent<engine::UIButton>(root, name).AddListener(std::move(action));
}

}  // namespace ringshot::widgets
