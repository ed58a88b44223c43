// The mode chooser over the menu: endless or timed, or close.
#include "app/screens/screen_def.h"
#include "gameplay/ui_manager.h"
#include "kit/animated_panel.h"
#include "kit/audio_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

// The names given here are the keys that Attach and Wire look parts up by, so a renamed widget
// must be renamed there too. Offsets from the centre grow downwards: ENDLESS at -45 sits above
// TIMED at 100, and two 116-high buttons 145 apart leave a gap of 29.
Widget Describe(const UiStyle& s) {
  return Screen("ModeChooser",
                {
                    Backdrop(),
                    Panel("ModeCard", Centre({0, 40}, {452, 470}),
                          {
                              Label("Title", Top({0, 56}, {380, 44}), "CHOOSE MODE",
                                    Bold(34, s.text)),
                              Button("EndlessButton", Centre({0, -45}, {370, 116}), "ENDLESS",
                                     {s.cool, s.darkText, 40}, "climb as high as you can"),
                              Button("FastShotButton", Centre({0, 100}, {370, 116}), "TIMED",
                                     {s.warm, s.darkText, 40}, "score fast, beat the clock"),
                              RoundButton("CloseModeButton", kTopRight, {-36, 36}, 52, s.secondary,
                                          {
                                              Label("X", Centre({0, 1}, {40, 40}), "\u2715",
                                                    Bold(24, s.text)),
                                          }),
                          }),
                });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.modeChooser = &root;
  // The animation goes on the card alone, not on the root that also holds the backdrop.
  out.modeCard = &Part(root, "ModeCard").AddComponent<AnimatedPanel>();
}

// Each handler copies its pointer when it is connected, so modeChooser and uiManager must be set
// before this runs; a later change to Screens would not reach the handlers.
void Wire(Screens& s) {
  OnClick(*s.modeChooser, "CloseModeButton", [chooser = s.modeChooser] {
    PlayEffect(AudioClip::ButtonClick);
    // Closing only deactivates the tree, so the handles to it stay usable.
    chooser->SetActive(false);
  });
  OnClick(*s.modeChooser, "EndlessButton", [ui = s.uiManager] { ui->EndlessRoad(); });
  OnClick(*s.modeChooser, "FastShotButton", [ui = s.uiManager] { ui->FastShot(); });
}

}  // namespace

const ScreenDef kModeChooserScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
