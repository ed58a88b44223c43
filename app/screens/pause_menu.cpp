// The pause screen: resume, restart (wired once the game controller exists) or back to the menu.
#include "app/screens/screen_def.h"
#include "gameplay/ui_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

// The three buttons stand 116 apart (-60, 56, 172) and are 94 high, which leaves 22 between
// neighbours; a taller button needs a wider step.
Widget Describe(const UiStyle& s) {
  return Screen("Pause",
                {
                    Backdrop(),
                    Panel("PauseCard", Centre({0, 0}, {430, 500}),
                          {
                              Label("Title", Top({0, 66}, {380, 56}), "PAUSED", Bold(46, s.text)),
                              Button("ResumeButton", Centre({0, -60}, {330, 94}), "RESUME",
                                     {s.accent, s.accentText, 36}),
                              Button("RestartButton", Centre({0, 56}, {330, 94}), "RESTART",
                                     {s.cool, s.darkText, 36}),
                              Button("MenuButton", Centre({0, 172}, {330, 94}), "MENU",
                                     {s.secondary, s.text, 36}),
                          }),
                });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.pause = &root;
  // Wire connects no handler to this button, so the handle kept here is how other code reaches it.
  out.restartButton = &PartComponent<engine::UIButton>(root, "RestartButton");
  // The card starts at half size. The string must match the panel's name in Describe, since PopIn
  // finds both the card and its shadow by it.
  PopIn(root, "PauseCard", 0.5f);
}

void Wire(Screens& s) {
  // The pointer is copied as it stands now, so uiManager has to be filled in before wiring.
  OnClick(*s.pause, "ResumeButton", [ui = s.uiManager] { ui->HidePauseMenu(); });
  OnClick(*s.pause, "MenuButton", [ui = s.uiManager] { ui->ShowMainMenu(); });
}

}  // namespace

const ScreenDef kPauseScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
