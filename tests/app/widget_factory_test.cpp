// The widget factory: a described tree comes out with the names, order and taps that scripts
// and screens rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui.h"
#include "engine/world.h"
#include "kit/widget_factory.h"

namespace ringshot {
namespace {

using namespace widgets;

// Lists direct children only, in sibling order, so a nested level needs its own call. Comparing
// the whole list catches a missing, extra or reordered child.
std::vector<std::string> ChildNames(const engine::GameObject& o) {
  std::vector<std::string> names;
  for (const engine::GameObject* c : o.Children()) names.push_back(c->name);
  return names;
}

TEST(WidgetFactory, CompositePartsExpandInOrderAndOnlyTheirFacesTakeTaps) {
  engine::World world;
  UiStyle style;
  WidgetFactory factory(world, style);
  engine::GameObject& canvas = factory.Canvas("Canvas", 0);
  engine::GameObject& root = factory.Build(
      Screen("Test",
             {
                 Backdrop(),
                 Panel("Card", Centre({0, 0}, {400, 300}),
                       {
                           Label("Title", Top({0, 40}, {300, 40}), "T", Bold(30, style.text)),
                           Button("GoButton", Bottom({0, -60}, {300, 80}), "GO",
                                  {style.accent, style.accentText, 30}, "now"),
                           RoundButton("CloseButton", kTopRight, {-30, 30}, 50, style.secondary,
                                       {IconDot({0, 0}, 10, style.text)}),
                       }),
             }),
      &canvas);

  // One Panel call yields two siblings, the shadow placed ahead of the card it belongs to.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Backdrop", "CardShadow", "Card"}));
  engine::GameObject& card = Part(root, "Card");
  EXPECT_EQ(ChildNames(card),
            (std::vector<std::string>{"Rim", "Title", "GoButtonShadow", "GoButton",
                                      "CloseButtonShadow", "CloseButton"}));
  // Part searches below direct children: GoButton sits under Card, yet is found from the root. Its
  // Subtitle comes from the extra "now" argument.
  EXPECT_EQ(ChildNames(Part(root, "GoButton")),
            (std::vector<std::string>{"Shine", "Label", "Subtitle"}));
  EXPECT_EQ(ChildNames(Part(root, "CloseButton")), (std::vector<std::string>{"Icon"}));

  // A tap anywhere lands on the backdrop; on a button it lands on the button's face.
  auto& ui = world.ui();
  // The first hit counts as the topmost. A point that hits nothing gives an empty name, so the
  // comparison fails without front() being called on an empty list.
  auto topAt = [&](engine::Vec2 p) {
    auto hits = ui.RaycastUI(p);
    return hits.empty() ? std::string() : hits.front()->name;
  };
  EXPECT_EQ(topAt({5, 5}), "Backdrop");
  EXPECT_EQ(topAt({270, 440}), "Card");
  // The point is read from the finished layout, so moving or resizing the button does not
  // invalidate the check.
  engine::Vec2 go = ui.RectOf(Part(root, "GoButton")).center;
  EXPECT_EQ(topAt(go), "GoButton");
  // Backdrop takes taps but is not listed as a button, and neither are the shadows.
  EXPECT_EQ(ui.VisibleButtonNames(), (std::vector<std::string>{"GoButton", "CloseButton"}));
}

TEST(WidgetFactory, AMissingPartIsAFaultNamingTheScreen) {
  engine::World world;
  UiStyle style;
  WidgetFactory factory(world, style);
  engine::GameObject& root = factory.Build(Screen("Menu", {}), &factory.Canvas("Canvas", 0));
  try {
    Part(root, "PlayButton");
    // Reached only if Part returns normally. An exception of an unrelated type passes the handler
    // below and still fails the test.
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "screen 'Menu' has no widget named 'PlayButton'");
  }
}

}  // namespace
}  // namespace ringshot
