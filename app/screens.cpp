#include "app/screens.h"

#include "engine/ui.h"
#include "gameplay/game_manager.h"
#include "gameplay/score_manager.h"
#include "gameplay/setup_config.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "kit/animated_panel.h"
#include "kit/audio_manager.h"
#include "kit/info_popup.h"
#include "kit/ui_registry.h"

namespace ringshot::app {

using engine::Color;
using engine::GameObject;
using engine::ImageShape;
using engine::UIButton;
using engine::UIImage;
using engine::UIRect;
using engine::UIText;
using engine::Vec2;

namespace {

constexpr Vec2 kTop{0.5f, 0};
constexpr Vec2 kCentre{0.5f, 0.5f};
constexpr Vec2 kBottom{0.5f, 1};

// The small set of parts every screen is made of.
class Kit {
 public:
  Kit(engine::World& world, const UiStyle& style) : w(world), s(style) {}

  GameObject& Element(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 offset,
                      Vec2 size) {
    GameObject& o = w.CreateObject(name, parent);
    auto& r = o.AddComponent<UIRect>();
    r.anchor = anchor;
    r.offset = offset;
    r.size = size;
    return o;
  }

  // A full-screen element with nothing to draw: a screen's root.
  GameObject& Screen(const std::string& name, GameObject* parent) {
    return Element(name, parent, kCentre, {}, {engine::kReferenceWidth, engine::kReferenceHeight});
  }

  UIImage& Image(GameObject& o, ImageShape shape, Color color, bool raycast = false) {
    auto& img = o.AddComponent<UIImage>();
    img.shape = shape;
    img.color = color;
    img.corner = s.corner;
    img.raycastTarget = raycast;
    return img;
  }

  UIText& Label(const std::string& name, GameObject* parent, const std::string& text, float size,
                Color color, bool bold, Vec2 anchor, Vec2 offset, Vec2 box) {
    GameObject& o = Element(name, parent, anchor, offset, box);
    auto& t = o.AddComponent<UIText>();
    t.text = text;
    t.fontSize = size;
    t.color = color;
    t.bold = bold;
    return t;
  }

  // Dims what lies behind an overlay and takes the taps meant for it. Oversized, so that a
  // panel's scale-in never shows its edges.
  GameObject& Backdrop(GameObject& parent) {
    GameObject& o = Element("Backdrop", &parent, kCentre, {}, {1400, 2200});
    Image(o, ImageShape::Rect, Color::Rgb(0x05070d, s.dim), true);
    return o;
  }

  GameObject& Card(const std::string& name, GameObject& parent, Vec2 offset, Vec2 size) {
    // A soft shadow under the card, then the card itself.
    GameObject& shadow = Element(name + "Shadow", &parent, kCentre, offset + Vec2{0, 10},
                                 size + Vec2{8, 8});
    Image(shadow, ImageShape::RoundedRect, Color::Rgb(0x000000, 0.35f)).corner = s.corner + 6;
    GameObject& card = Element(name, &parent, kCentre, offset, size);
    Image(card, ImageShape::RoundedRect, s.panel, true).corner = s.corner + 4;
    // A light rim along the top edge gives the card some depth.
    GameObject& rim = Element("Rim", &card, kTop, {0, 3}, {size.x - 2 * s.corner, 3});
    Image(rim, ImageShape::RoundedRect, Color::Rgb(0xffffff, 0.07f)).corner = 2;
    return card;
  }

  // A rounded button with a drop shadow and a centred caption (object "Label").
  GameObject& Button(const std::string& name, GameObject& parent, const std::string& caption,
                     Vec2 anchor, Vec2 offset, Vec2 size, Color color, Color textColor,
                     float fontSize, const std::string& subtitle = {}) {
    GameObject& shadow = Element(name + "Shadow", &parent, anchor, offset + Vec2{0, 6}, size);
    Image(shadow, ImageShape::RoundedRect, Darker(color, 0.55f));
    GameObject& b = Element(name, &parent, anchor, offset, size);
    Image(b, ImageShape::RoundedRect, color, true);
    b.AddComponent<UIButton>();
    // A lighter upper half reads as a soft bevel.
    GameObject& shine = Element("Shine", &b, kTop, {0, size.y * 0.25f},
                                {size.x - 2 * s.corner, size.y * 0.38f});
    Image(shine, ImageShape::RoundedRect, Color::Rgb(0xffffff, 0.10f)).corner = s.corner * 0.6f;
    float captionY = subtitle.empty() ? 0 : -size.y * 0.13f;
    Label("Label", &b, caption, fontSize, textColor, true, kCentre, {0, captionY},
          {size.x - 24, fontSize * 1.3f});
    if (!subtitle.empty())
      Label("Subtitle", &b, subtitle, fontSize * 0.42f, textColor.WithAlpha(0.75f), false, kCentre,
            {0, size.y * 0.24f}, {size.x - 24, fontSize * 0.6f});
    return b;
  }

  // A round icon button; the icon is drawn by the caller inside it.
  GameObject& RoundButton(const std::string& name, GameObject& parent, Vec2 anchor, Vec2 offset,
                          float diameter, Color color) {
    GameObject& shadow = Element(name + "Shadow", &parent, anchor, offset + Vec2{0, 5},
                                 {diameter, diameter});
    Image(shadow, ImageShape::Circle, Darker(color, 0.5f));
    GameObject& b = Element(name, &parent, anchor, offset, {diameter, diameter});
    Image(b, ImageShape::Circle, color, true);
    b.AddComponent<UIButton>();
    return b;
  }

  void Bar(GameObject& parent, Vec2 offset, Vec2 size, Color color) {
    GameObject& o = Element("Icon", &parent, kCentre, offset, size);
    Image(o, ImageShape::RoundedRect, color).corner = std::min(size.x, size.y) / 2;
  }

  void Dot(GameObject& parent, Vec2 offset, float diameter, Color color) {
    GameObject& o = Element("Icon", &parent, kCentre, offset, {diameter, diameter});
    Image(o, ImageShape::Circle, color);
  }

  static Color Darker(Color c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

  engine::World& w;
  const UiStyle& s;
};

void Click(UIButton& button, std::function<void()> fn) { button.AddListener(std::move(fn)); }

UIButton& ButtonOf(GameObject& o) { return *o.GetComponent<UIButton>(); }

}  // namespace

UiStyle UiStyle::FromJson(const nlohmann::json& ui) {
  UiStyle s;
  if (ui.is_null()) return s;
  if (!ui.is_object()) throw SetupError("setup: \"ui\" must be an object");
  auto color = [&](const char* key, Color& out) {
    if (!ui.contains(key)) return;
    if (!ui[key].is_string()) throw SetupError(std::string("setup: ui.") + key + " must be a colour text");
    out = SetupConfig::ParseColor(ui[key].get<std::string>());
  };
  auto number = [&](const char* key, float& out) {
    if (!ui.contains(key)) return;
    if (!ui[key].is_number()) throw SetupError(std::string("setup: ui.") + key + " must be a number");
    out = ui[key].get<float>();
  };
  color("accent", s.accent);
  color("accentText", s.accentText);
  color("secondary", s.secondary);
  color("warm", s.warm);
  color("cool", s.cool);
  color("panel", s.panel);
  color("text", s.text);
  color("mutedText", s.mutedText);
  number("dim", s.dim);
  number("corner", s.corner);
  number("scoreFontSize", s.scoreFontSize);
  number("titleFontSize", s.titleFontSize);
  return s;
}

Screens ScreenBuilder::Build(engine::World& world, const UiStyle& style) {
  Kit k(world, style);
  Screens out;
  const Color dark = Color::Rgb(0x0e1424);

  // The managers first: the screens' buttons call into them.
  GameObject& uiObject = world.CreateObject("UIManager");
  UIManager& ui = uiObject.AddComponent<UIManager>();
  GameObject& scoreObject = world.CreateObject("ScoreManager");
  ScoreManager& score = scoreObject.AddComponent<ScoreManager>();
  out.uiManager = &ui;
  out.scoreManager = &score;

  GameObject& canvas = world.CreateObject("Canvas");
  canvas.AddComponent<engine::Canvas>().sortOrder = 0;
  out.canvas = &canvas;

  // --- Main menu -------------------------------------------------------------------------------
  GameObject& menu = k.Screen("MainMenu", &canvas);
  out.mainMenu = &menu;
  {
    // The field's first two circles show between the title and the play button.
    k.Label("Title", &menu, "RINGSHOT", style.titleFontSize, style.text, true, kTop, {0, 100},
            {420, style.titleFontSize * 1.2f});
    GameObject& accentLine = k.Element("TitleAccent", &menu, kTop, {0, 148}, {120, 6});
    k.Image(accentLine, ImageShape::RoundedRect, style.accent).corner = 3;
    k.Label("Tagline", &menu, "Hold to fire. Slip past the shields.", 22, style.mutedText, false,
            kTop, {0, 184}, {480, 30});

    GameObject& best = k.Element("BestPill", &menu, kBottom, {0, -62}, {250, 66});
    k.Image(best, ImageShape::RoundedRect, style.panel.WithAlpha(0.92f)).corner = 33;
    k.Dot(best, {-88, 0}, 40, style.warm);
    k.Label("Star", &best, "\u2605", 24, dark, true, kCentre, {-88, 1}, {40, 40});
    k.Label("BestCaption", &best, "BEST", 20, style.warm, true, kCentre, {-30, 0}, {70, 30});
    out.highScoreLabel = &k.Label("BestValue", &best, "0", 34, style.text, true, kCentre, {58, 0},
                                  {110, 44});

    k.Button("PlayButton", menu, "PLAY", kBottom, {0, -168}, {330, 108}, style.accent,
             style.accentText, 46);

    GameObject& settingsButton =
        k.RoundButton("SettingsButton", menu, {1, 0}, {-54, 54}, 74, style.secondary);
    // A "sliders" icon: three rails with their knobs.
    for (int i = 0; i < 3; ++i) {
      float y = -14.0f + 14.0f * static_cast<float>(i);
      k.Bar(settingsButton, {0, y}, {38, 5}, style.text.WithAlpha(0.85f));
      k.Dot(settingsButton, {i == 1 ? 9.0f : -9.0f, y}, 12, style.text);
    }
  }

  // --- Mode chooser ----------------------------------------------------------------------------
  GameObject& chooser = k.Screen("ModeChooser", &canvas);
  out.modeChooser = &chooser;
  {
    k.Backdrop(chooser);
    GameObject& card = k.Card("ModeCard", chooser, {0, 40}, {452, 470});
    auto& panel = card.AddComponent<AnimatedPanel>();
    (void)panel;
    k.Label("Title", &card, "CHOOSE MODE", 34, style.text, true, kTop, {0, 56}, {380, 44});
    k.Button("EndlessButton", card, "ENDLESS", kCentre, {0, -45}, {370, 116}, style.cool, dark, 40,
             "climb as high as you can");
    k.Button("FastShotButton", card, "TIMED", kCentre, {0, 100}, {370, 116}, style.warm, dark, 40,
             "score fast, beat the clock");
    GameObject& close =
        k.RoundButton("CloseModeButton", card, {1, 0}, {-36, 36}, 52, style.secondary);
    k.Label("X", &close, "\u2715", 24, style.text, true, kCentre, {0, 1}, {40, 40});
  }

  // --- In-play ---------------------------------------------------------------------------------
  GameObject& gameplay = k.Screen("Gameplay", &canvas);
  out.gameplay = &gameplay;
  {
    out.currentScoreLabel = &k.Label("Score", &gameplay, "0", style.scoreFontSize,
                                     style.text.WithAlpha(0.96f), true, kTop, {0, 112},
                                     {420, style.scoreFontSize * 1.15f});
    GameObject& pauseButton =
        k.RoundButton("PauseButton", gameplay, {0, 0}, {54, 54}, 74, style.secondary);
    k.Bar(pauseButton, {-8, 0}, {10, 30}, style.text);
    k.Bar(pauseButton, {8, 0}, {10, 30}, style.text);

    GameObject& timer = k.Element("Timer", &gameplay, kTop, {0, 205}, {160, 52});
    k.Image(timer, ImageShape::RoundedRect, style.panel.WithAlpha(0.9f)).corner = 26;
    k.Dot(timer, {-52, 0}, 14, style.warm);
    UIText& timerText = k.Label("TimerText", &timer, "00:00", 28, style.warm, true, kCentre,
                                {12, 0}, {110, 40});
    auto& runTimer = timer.AddComponent<Timer>();
    runTimer.timerText = &timerText;
    out.timer = &timer;
    out.runTimer = &runTimer;
  }

  // --- Pause -----------------------------------------------------------------------------------
  GameObject& pause = k.Screen("Pause", &canvas);
  out.pause = &pause;
  {
    k.Backdrop(pause);
    GameObject& card = k.Card("PauseCard", pause, {0, 0}, {430, 500});
    k.Label("Title", &card, "PAUSED", 46, style.text, true, kTop, {0, 66}, {380, 56});
    k.Button("ResumeButton", card, "RESUME", kCentre, {0, -60}, {330, 94}, style.accent,
             style.accentText, 36);
    k.Button("RestartButton", card, "RESTART", kCentre, {0, 56}, {330, 94}, style.cool, dark, 36);
    k.Button("MenuButton", card, "MENU", kCentre, {0, 172}, {330, 94}, style.secondary, style.text,
             36);
  }

  // --- Settings --------------------------------------------------------------------------------
  GameObject& settings = k.Screen("Settings", &canvas);
  out.settings = &settings;
  {
    k.Backdrop(settings);
    GameObject& card = k.Card("SettingsCard", settings, {0, 0}, {430, 290});
    k.Label("Title", &card, "SETTINGS", 42, style.text, true, kTop, {0, 62}, {380, 52});
    // The toggles (music, sound, vibration) go into this row.
    k.Element("Toggles", &card, kCentre, {0, -8}, {380, 70});
    k.Button("CloseSettingsButton", card, "CLOSE", kBottom, {0, -66}, {300, 88}, style.secondary,
             style.text, 34);
  }

  // --- Game over -------------------------------------------------------------------------------
  GameObject& over = k.Screen("GameOver", &canvas);
  out.gameOver = &over;
  {
    k.Backdrop(over);
    k.Label("Title", &over, "GAME OVER", 58, style.text, true, kTop, {0, 112}, {500, 70});
    k.Label("ScoreCaption", &over, "SCORE", 22, style.mutedText, true, kTop, {0, 190}, {200, 30});
    out.currentScoreGameOverLabel =
        &k.Label("ScoreValue", &over, "0", 100, style.text, true, kTop, {0, 262}, {420, 110});
    GameObject& best = k.Element("BestPill", &over, kTop, {0, 352}, {250, 62});
    k.Image(best, ImageShape::RoundedRect, style.panel).corner = 31;
    k.Dot(best, {-88, 0}, 38, style.warm);
    k.Label("Star", &best, "\u2605", 23, dark, true, kCentre, {-88, 1}, {38, 38});
    k.Label("BestCaption", &best, "BEST", 20, style.warm, true, kCentre, {-30, 0}, {70, 30});
    out.highScoreGameOverLabel =
        &k.Label("BestValue", &best, "0", 32, style.text, true, kCentre, {58, 0}, {110, 42});

    k.Label("ContinueCaption", &over, "CONTINUE?", 24, style.mutedText, true, kTop, {0, 440},
            {300, 32});
    GameObject& track = k.Element("CountdownTrack", &over, kTop, {0, 545}, {168, 168});
    k.Image(track, ImageShape::Ring, style.secondary).thickness = 14;
    GameObject& ring = k.Element("CountdownRing", &over, kTop, {0, 545}, {168, 168});
    UIImage& ringImage = k.Image(ring, ImageShape::Ring, style.accent);
    ringImage.thickness = 14;
    out.countdownRing = &ringImage;
    out.countdownText =
        &k.Label("CountdownText", &over, "10", 60, style.text, true, kTop, {0, 545}, {120, 80});

    k.Button("ContinueButton", over, "CONTINUE", kBottom, {0, -236}, {350, 104}, style.accent,
             style.accentText, 40, "watch a video");
    k.Button("GameOverMenuButton", over, "MENU", kBottom, {0, -114}, {350, 84}, style.secondary,
             style.text, 34);
  }

  // --- The info popup, on its own canvas above everything ----------------------------------------
  GameObject& popupCanvas = world.CreateObject("PopupCanvas");
  popupCanvas.AddComponent<engine::Canvas>().sortOrder = 10;
  out.popupCanvas = &popupCanvas;
  {
    GameObject& popup = k.Screen("InfoPopup", &popupCanvas);
    k.Backdrop(popup);
    GameObject& card = k.Card("PopupCard", popup, {0, 0}, {480, 320});
    auto& info = popup.AddComponent<InfoPopup>();
    info.titleLabel = &k.Label("Title", &card, "", 36, style.text, true, kTop, {0, 64}, {420, 48});
    info.messageLabel =
        &k.Label("Message", &card, "", 22, style.mutedText, false, kCentre, {0, -14}, {436, 64});
    info.okButton = &k.Button("PopupOkButton", card, "Ok", kBottom, {0, -66}, {240, 84},
                              style.accent, style.accentText, 36);
    out.popup = &popup;
    out.infoPopup = &info;
    UIRegistry::SetInfoPanel(&info);
  }

  // --- Configure the managers ------------------------------------------------------------------
  ui.mainMenuGui = &menu;
  ui.pauseGui = &pause;
  ui.gameplayGui = &gameplay;
  ui.gameOverGui = &over;
  ui.gamemodetype = &chooser;
  ui.settings = &settings;
  ui.Timer = out.timer;
  ui.Watchads = out.countdownRing;
  ui.Watchads_Text = out.countdownText;
  score.currentScoreLabel = out.currentScoreLabel;
  score.highScoreLabel = out.highScoreLabel;
  score.currentScoreGameOverLabel = out.currentScoreGameOverLabel;
  score.highScoreGameOverLabel = out.highScoreGameOverLabel;

  // --- Buttons that call the screens' own operations -------------------------------------------
  auto find = [](GameObject& root, const char* name) -> GameObject& { return *root.FindDeep(name); };
  AnimatedPanel* chooserCard = find(chooser, "ModeCard").GetComponent<AnimatedPanel>();
  Click(ButtonOf(find(menu, "PlayButton")), [&chooser, chooserCard] {
    // The mode chooser opens straight from its button; no screen operation does it.
    PlayEffect(AudioClip::ButtonClick);
    chooser.SetActive(true);
    chooserCard->Show(true);
  });
  Click(ButtonOf(find(chooser, "CloseModeButton")), [&chooser] {
    PlayEffect(AudioClip::ButtonClick);
    chooser.SetActive(false);
  });
  Click(ButtonOf(find(chooser, "EndlessButton")), [&ui] { ui.EndlessRoad(); });
  Click(ButtonOf(find(chooser, "FastShotButton")), [&ui] { ui.FastShot(); });
  Click(ButtonOf(find(menu, "SettingsButton")), [&ui] { ui.showsettings(); });
  Click(ButtonOf(find(settings, "CloseSettingsButton")), [&ui] { ui.HideSettings(); });
  Click(ButtonOf(find(gameplay, "PauseButton")), [&ui] { ui.ShowPauseMenu(); });
  Click(ButtonOf(find(pause, "ResumeButton")), [&ui] { ui.HidePauseMenu(); });
  Click(ButtonOf(find(pause, "MenuButton")), [&ui] { ui.ShowMainMenu(); });
  Click(ButtonOf(find(over, "ContinueButton")), [&ui] { ui.WatchAdsForContinue(); });
  Click(ButtonOf(find(over, "GameOverMenuButton")), [&ui] { ui.ShowMainMenu(); });

  // What shows before the first frame: the menu alone (UIManager's start does the same).
  chooser.SetActive(false);
  gameplay.SetActive(false);
  pause.SetActive(false);
  settings.SetActive(false);
  over.SetActive(false);
  out.popup->SetActive(false);
  return out;
}

void ScreenBuilder::Wire(Screens& screens, GameManager& gameManager) {
  GameObject* restart = screens.pause->FindDeep("RestartButton");
  ButtonOf(*restart).AddListener([&gameManager] { gameManager.RestartGame(); });
}

}  // namespace ringshot::app
