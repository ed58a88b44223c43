// The question LOG OUT asks a guest first: a guest's progress lives only in the account tied to
// this device, and log-out leaves that account behind for good.
#include "app/screens/screen_def.h"
#include "kit/audio_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen("LogOut",
                {
                    Backdrop(),
                    Panel("LogOutCard", Centre({0, 0}, {450, 300}),
                          {
                              Label("Title", Top({0, 66}, {420, 46}), "LOG OUT?", Bold(34, s.text)),
                              Label("Message", Top({0, 116}, {410, 30}),
                                    "Your progress on this device will be lost",
                                    Regular(20, s.mutedText)),
                              Label("Hint", Top({0, 146}, {410, 26}),
                                    "Link an account first to keep it.", Regular(18, s.mutedText)),
                              Button("LogOutNoButton", Bottom({-104, -58}, {188, 80}), "STAY",
                                     {s.accent, s.accentText, 32}),
                              Button("LogOutYesButton", Bottom({104, -58}, {188, 80}), "LOG OUT",
                                     {s.secondary, s.text, 30}),
                          }),
                });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.logOut = &root;
  PopIn(root, "LogOutCard", 0.5f);
}

void Wire(Screens& s) {
  OnClick(*s.logOut, "LogOutNoButton", [prompt = s.logOut] {
    PlayEffect(AudioClip::ButtonClick);
    prompt->SetActive(false);
  });
  // LogOutYesButton is wired by the online set-up, which owns the log-out.
}

}  // namespace

const ScreenDef kLogOutScreen{ScreenLayer::Popup, false, Describe, Attach, Wire};

}  // namespace ringshot::app
