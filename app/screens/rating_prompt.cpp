// The rating prompt: offered after a few launches; Rate opens the store page, Later asks again
// some launches on. The economy component wires its buttons.
#include "app/screens/screen_def.h"
#include "kit/animated_panel.h"

namespace ringshot::app {

namespace {

using namespace widgets;

// Bottom offsets run from the card's lower edge to a button's centre. RATE NOW, 150 up and 88
// high, covers 106 to 194; LATER, 52 up and 72 high, covers 16 to 88, so 18 stays free between
// them.
Widget Describe(const UiStyle& s) {
  return Screen("Rating", {
                              Backdrop(),
                              Panel("RatingCard", Centre({0, 0}, {450, 470}),
                                    {
                                        Label("Title", Top({0, 66}, {420, 46}),
                                              "ENJOYING RINGSHOT?", Bold(32, s.text)),
                                        Label("Stars", Top({0, 138}, {360, 60}),
                                              "\u2605\u2605\u2605\u2605\u2605", Bold(50, s.warm)),
                                        Label("Message", Centre({0, -20}, {400, 60}),
                                              "A quick rating helps\nother players find the game.",
                                              Regular(21, s.mutedText)),
                                        Button("RateButton", Bottom({0, -150}, {330, 88}),
                                               "RATE NOW", {s.accent, s.accentText, 34}),
                                        Button("RateLaterButton", Bottom({0, -52}, {330, 72}),
                                               "LATER", {s.secondary, s.text, 28}),
                                    }),
                          });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.rating = &root;
  // The panel animation sits on the root here, so it belongs to the whole screen, backdrop
  // included, rather than to the card.
  out.ratingPanel = &root.AddComponent<AnimatedPanel>();
}

}  // namespace

// With a null wire step, no handler is connected here: RateButton and RateLaterButton must keep
// their names for the code that connects them.
const ScreenDef kRatingScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
