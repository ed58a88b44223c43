// The consent question, asked once on the first launch over the loading screen. The economy
// component wires its three buttons.
#include "app/screens/screen_def.h"
#include "kit/animated_panel.h"

namespace ringshot::app {

namespace {

using namespace widgets;

// Only describes the widgets; Build makes the objects and passes their root to Attach. The three
// buttons sit at hand-set bottom offsets of 190, 96 and 30, steps of 94 and 66 against heights of
// 88, 72 and 40, so a taller button means moving its neighbours. The message carries its own line
// breaks, three lines in a box 100 high.
Widget Describe(const UiStyle& s) {
  return Screen(
      "Consent",
      {
          Backdrop(),
          Panel(
              "ConsentCard", Centre({0, 0}, {470, 590}),
              {
                  Image("Badge", Top({0, 74}, {76, 76}), Disc(s.cool.WithAlpha(0.16f)),
                        {
                            Label("Shield", Centre({0, 2}, {60, 60}), "\u2713", Bold(40, s.cool)),
                        }),
                  Label("Title", Top({0, 150}, {420, 46}), "YOUR PRIVACY", Bold(36, s.text)),
                  Label(
                      "Message", Top({0, 232}, {430, 100}),
                      "Ringshot stays free thanks to ads.\nMay our ad partners use data from\nthis device to choose them for you?",
                      Regular(20, s.mutedText)),
                  Button("ConsentYesButton", Bottom({0, -190}, {360, 88}), "YES, SURE",
                         {s.accent, s.accentText, 34}),
                  Button("ConsentNoButton", Bottom({0, -96}, {360, 72}), "NO, THANKS",
                         {s.secondary, s.text, 28}),
                  TextButton("PrivacyButton", Bottom({0, -30}, {240, 40}), "Privacy policy",
                             Bold(19, s.cool)),
              }),
      });
}

// The panel component goes on the screen's root, not on the card, and is added before Build hides
// the screen.
void Attach(engine::GameObject& root, Screens& out) {
  out.consent = &root;
  out.consentPanel = &root.AddComponent<AnimatedPanel>();
}

}  // namespace

// The false keeps the question hidden at start, and the null wire makes Build skip that step.
const ScreenDef kConsentScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
