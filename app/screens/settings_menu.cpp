// The settings screen: a row for the toggles and a close button.
#include "app/screens/screen_def.h"
#include "gameplay/ui_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen("Settings", {
      Backdrop(),
      Panel("SettingsCard", Centre({0, 0}, {430, 290}), {
          Label("Title", Top({0, 62}, {380, 52}), "SETTINGS", Bold(42, s.text)),
          // The toggles (music, sound, vibration) go into this row.
          Element("Toggles", Centre({0, -8}, {380, 70})),
          Button("CloseSettingsButton", Bottom({0, -66}, {300, 88}), "CLOSE",
                 {s.secondary, s.text, 34}),
      }),
  });
}

void Attach(engine::GameObject& root, Screens& out) { out.settings = &root; }

void Wire(Screens& s) {
  OnClick(*s.settings, "CloseSettingsButton", [ui = s.uiManager] { ui->HideSettings(); });
}

}  // namespace

const ScreenDef kSettingsScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
