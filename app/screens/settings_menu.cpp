// The settings screen: the music, effects and vibration toggles, and a close button.
#include "app/screens/screen_def.h"
#include "gameplay/ui_manager.h"
#include "presentation/audio_button.h"

namespace ringshot::app {

namespace {

using namespace widgets;

constexpr float kToggle = 96;      // the round toggle's diameter
constexpr Vec2 kColumn{128, 190};  // one toggle with its caption and state
constexpr float kToggleY = -38;    // the toggle's centre within its column
const char* const kKinds[] = {"Music", "Efx", "Vibration"};
const char* const kCaptions[] = {"MUSIC", "SOUND", "VIBRATION"};

std::vector<Widget> Glyph(int kind, const UiStyle& s) {
  switch (kind) {
    case 0: return {Label("Glyph", Centre({0, 2}, {60, 60}), "\u266a", Bold(46, s.text))};
    case 1: return {Label("Glyph", Centre({0, 1}, {60, 50}), "FX", Bold(30, s.text))};
    default:
      // A phone with its buzz either side.
      return {Image("Glyph", Centre({}, {26, 42}), Rounded(s.text).Corner(6)),
              Image("Screen", Centre({0, -2}, {18, 28}),
                    Rounded(s.darkText.WithAlpha(0.55f)).Corner(3)),
              IconBar({-24, -6}, {4, 14}, s.text),
              IconBar({-24, 10}, {4, 14}, s.text),
              IconBar({24, -6}, {4, 14}, s.text),
              IconBar({24, 10}, {4, 14}, s.text)};
  }
}

// One toggle: the round button, its caption, and the ON / OFF marks (the off mark also strikes
// the icon through).
Widget Toggle(int kind, float x, const UiStyle& s) {
  std::string k = kKinds[kind];
  return Element(k + "Toggle", Centre({x, 0}, kColumn),
                 {
                     RoundButton(k + "Button", kTop, {0, kColumn.y / 2 + kToggleY}, kToggle,
                                 s.accent, Glyph(kind, s)),
                     Label(k + "Caption", Bottom({0, -46}, {kColumn.x, 26}), kCaptions[kind],
                           Bold(17, s.mutedText)),
                     Element(k + "On", Centre({}, kColumn),
                             {
                                 Label(k + "OnText", Bottom({0, -16}, {kColumn.x, 26}), "ON",
                                       Bold(20, s.accent)),
                             }),
                     Element(k + "Off", Centre({}, kColumn),
                             {
                                 Image(k + "Strike", Centre({0, kToggleY}, {6, kToggle * 0.78f}),
                                       Rounded(s.text).Corner(3)),
                                 Label(k + "OffText", Bottom({0, -16}, {kColumn.x, 26}), "OFF",
                                       Bold(20, s.mutedText)),
                             }),
                 });
}

Widget Describe(const UiStyle& s) {
  return Screen("Settings",
                {
                    Backdrop(),
                    Panel("SettingsCard", Centre({0, 0}, {460, 430}),
                          {
                              Label("Title", Top({0, 62}, {380, 52}), "SETTINGS", Bold(42, s.text)),
                              Element("Toggles", Centre({0, -6}, {420, kColumn.y}),
                                      {
                                          Toggle(0, -140, s),
                                          Toggle(1, 0, s),
                                          Toggle(2, 140, s),
                                      }),
                              Button("CloseSettingsButton", Bottom({0, -66}, {300, 88}), "CLOSE",
                                     {s.secondary, s.text, 34}),
                          }),
                });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.settings = &root;
  // Off is shown in the quiet colour of the close button, on in the toggle's own.
  engine::Color off = PartComponent<engine::UIImage>(root, "CloseSettingsButton").color;
  for (int kind = 0; kind < 3; ++kind) {
    std::string k = kKinds[kind];
    engine::GameObject& button = Part(root, k + "Button");
    auto& toggle = button.AddComponent<AudioButton>();
    toggle.efx = kind == 1;
    toggle.vibration = kind == 2;
    toggle.spriteButton = button.GetComponent<engine::UIImage>();
    engine::Color on = toggle.spriteButton->color;
    SpriteLook& onLook = kind == 0   ? toggle.musicOnSprite
                         : kind == 1 ? toggle.efxOnSprite
                                     : toggle.vibrationon;
    SpriteLook& offLook = kind == 0   ? toggle.musicOffSprite
                          : kind == 1 ? toggle.efxOffSprite
                                      : toggle.vibrationoff;
    onLook = {"", on};
    offLook = {"", off};
    toggle.On = &Part(root, k + "On");
    toggle.Off = &Part(root, k + "Off");
    toggle.Off->SetActive(false);  // Start shows the stored state before the first frame
    Part(root, k + "Strike").SetLocalRotation(-45);  // a slash, bottom left to top right
    toggle.BindTo(*button.GetComponent<engine::UIButton>());
  }
  PopIn(root, "SettingsCard", 0.5f);
}

void Wire(Screens& s) {
  OnClick(*s.settings, "CloseSettingsButton", [ui = s.uiManager] { ui->HideSettings(); });
}

}  // namespace

const ScreenDef kSettingsScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
