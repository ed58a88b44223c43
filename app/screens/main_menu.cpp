// The main menu: the title, the best score, play (which opens the mode chooser) and settings.
#include "app/screens/screen_def.h"
#include "gameplay/ui_manager.h"
#include "kit/animated_panel.h"
#include "kit/audio_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  // A "sliders" icon: three rails with their knobs.
  std::vector<Widget> sliders;
  for (int i = 0; i < 3; ++i) {
    float y = -14.0f + 14.0f * static_cast<float>(i);
    sliders.push_back(IconBar({0, y}, {38, 5}, s.text.WithAlpha(0.85f)));
    sliders.push_back(IconDot({i == 1 ? 9.0f : -9.0f, y}, 12, s.text));
  }
  // The field's first two circles show between the title and the play button.
  return Screen("MainMenu", {
      Label("Title", Top({0, 100}, {420, s.titleFontSize * 1.2f}), "RINGSHOT",
            Bold(s.titleFontSize, s.text)),
      Image("TitleAccent", Top({0, 148}, {120, 6}), Rounded(s.accent).Corner(3)),
      Label("Tagline", Top({0, 184}, {480, 30}), "Hold to fire. Slip past the shields.",
            Regular(22, s.mutedText)),
      Image("BestPill", Bottom({0, -62}, {250, 66}), Rounded(s.panel.WithAlpha(0.92f)).Corner(33), {
          IconDot({-88, 0}, 40, s.warm),
          Label("Star", Centre({-88, 1}, {40, 40}), "\u2605", Bold(24, s.darkText)),
          Label("BestCaption", Centre({-30, 0}, {70, 30}), "BEST", Bold(20, s.warm)),
          Label("BestValue", Centre({58, 0}, {110, 44}), "0", Bold(34, s.text)),
      }),
      Button("PlayButton", Bottom({0, -168}, {330, 108}), "PLAY", {s.accent, s.accentText, 46}),
      RoundButton("SettingsButton", kTopRight, {-54, 54}, 74, s.secondary, std::move(sliders)),
  });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.mainMenu = &root;
  out.highScoreLabel = &PartComponent<engine::UIText>(root, "BestValue");
}

void Wire(Screens& s) {
  OnClick(*s.mainMenu, "PlayButton", [chooser = s.modeChooser, card = s.modeCard] {
    // The mode chooser opens straight from its button; no screen operation does it.
    PlayEffect(AudioClip::ButtonClick);
    chooser->SetActive(true);
    card->Show(true);
  });
  OnClick(*s.mainMenu, "SettingsButton", [ui = s.uiManager] { ui->showsettings(); });
}

}  // namespace

const ScreenDef kMainMenuScreen{ScreenLayer::Main, true, Describe, Attach, Wire};

}  // namespace ringshot::app
