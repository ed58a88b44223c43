// The question the back key asks on the menu: leave the game, or stay.
#include "app/screens/screen_def.h"
#include "kit/audio_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen("Quit",
                {
                    Backdrop(),
                    Panel("QuitCard", Centre({0, 0}, {430, 280}),
                          {
                              Label("Title", Top({0, 66}, {400, 46}), "QUIT RINGSHOT?",
                                    Bold(34, s.text)),
                              Label("Message", Top({0, 116}, {390, 30}),
                                    "Your coins and best are kept.", Regular(21, s.mutedText)),
                              Button("QuitNoButton", Bottom({-98, -58}, {176, 80}), "STAY",
                                     {s.accent, s.accentText, 32}),
                              Button("QuitYesButton", Bottom({98, -58}, {176, 80}), "QUIT",
                                     {s.secondary, s.text, 32}),
                          }),
                });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.quit = &root;
  PopIn(root, "QuitCard", 0.5f);
}

void Wire(Screens& s) {
  OnClick(*s.quit, "QuitNoButton", [quit = s.quit] {
    PlayEffect(AudioClip::ButtonClick);
    quit->SetActive(false);
  });
  OnClick(*s.quit, "QuitYesButton", [quit = s.quit] {
    PlayEffect(AudioClip::ButtonClick);
    // The frame loop ends at this frame's close; the prefs are saved on the way out.
    quit->GetWorld().quitRequested = true;
  });
}

}  // namespace

const ScreenDef kQuitScreen{ScreenLayer::Popup, false, Describe, Attach, Wire};

}  // namespace ringshot::app
