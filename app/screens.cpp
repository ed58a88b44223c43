/*
 * Builds the game's user interface from a table of screen definitions and joins it to the code
 * that drives it. Build makes the managers, then each layer's canvas and screens, collecting
 * handles in a Screens value that Connect copies into the managers. Wire comes later, once a game
 * controller exists, and needs the Screens that Build filled. The style functions read the look
 * that Build passes to each screen's description.
 */
#include "app/screens.h"

#include <vector>

#include "app/back_key.h"
#include "app/screens/screen_def.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "gameplay/game_manager.h"
#include "gameplay/score_manager.h"
#include "gameplay/setup_config.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "kit/widget_factory.h"

namespace ringshot::app {

using engine::Color;
using engine::GameObject;

namespace {

// Every screen, in drawing order within its layer (later ones draw on top).
const ScreenDef* const kScreenList[] = {
    &kMainMenuScreen,    &kProfileScreen,    &kModeChooserScreen, &kPlayHudScreen,
    &kPauseScreen,       &kSettingsScreen,   &kGameOverScreen,    &kStoreScreen,
    &kLeaderboardScreen, &kLowBalanceScreen, &kConfirmBuyScreen,  &kRatingScreen,
    &kLoadingScreen,     &kLoadFailedScreen, &kConsentScreen,     &kQuitScreen,
    &kLogOutScreen,      &kLoginScreen,      &kInfoPopupScreen,   &kAdOverlayScreen,
    &kOfflineMarkScreen,
};

// The handle is a pointer to a Screens member, so Build's loop can store each canvas in its own
// field without a branch per layer.
struct Layer {
  ScreenLayer layer;
  const char* canvas;
  int sortOrder;
  GameObject* Screens::*handle;
};
const Layer kLayers[] = {
    {ScreenLayer::Main, "Canvas", 0, &Screens::canvas},
    {ScreenLayer::Popup, "PopupCanvas", 10, &Screens::popupCanvas},
};

}  // namespace

// A null value means no "ui" object and gives the defaults. Keys not listed here are ignored
// without an error.
UiStyle ScreenBuilder::StyleFromJson(const nlohmann::json& ui) {
  UiStyle s;
  if (ui.is_null()) return s;
  if (!ui.is_object()) throw SetupError("setup: \"ui\" must be an object");
  auto color = [&](const char* key, Color& out) {
    // The check must come before the lookup: ui is const, and indexing a const json object with a
    // missing key is undefined.
    if (!ui.contains(key)) return;
    if (!ui[key].is_string())
      throw SetupError(std::string("setup: ui.") + key + " must be a colour text");
    out = SetupConfig::ParseColor(ui[key].get<std::string>());
  };
  auto number = [&](const char* key, float& out) {
    if (!ui.contains(key)) return;
    if (!ui[key].is_number())
      throw SetupError(std::string("setup: ui.") + key + " must be a number");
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

// One bad value discards the whole object. With a valid "accent" and a text for "dim", the accent
// returns to its default too, because the partly filled style is lost with the exception.
UiStyle ScreenBuilder::StyleFromSetup(const SetupConfig& config) {
  try {
    return StyleFromJson(config.raw.contains("ui") ? config.raw["ui"] : nlohmann::json());
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("ringshot: ") + e.what() + "; using the default look");
    return UiStyle{};
  }
}

Screens ScreenBuilder::Build(engine::World& world, const UiStyle& style) {
  Screens out;
  // The managers first: the screens' buttons call into them.
  out.uiManager = &world.CreateObject("UIManager").AddComponent<UIManager>();
  out.scoreManager = &world.CreateObject("ScoreManager").AddComponent<ScoreManager>();

  widgets::WidgetFactory factory(world, style);
  std::vector<std::pair<const ScreenDef*, GameObject*>> built;
  for (const Layer& layer : kLayers) {
    GameObject& canvas = factory.Canvas(layer.canvas, layer.sortOrder);
    out.*layer.handle = &canvas;
    // The full list is walked once per layer, so list order becomes creation order within a
    // canvas: ConfirmBuy is made before Consent, both being popups.
    for (const ScreenDef* def : kScreenList) {
      if (def->layer != layer.layer) continue;
      GameObject& root = factory.Build(def->describe(style), &canvas);
      def->attach(root, out);
      built.push_back({def, &root});
    }
  }

  // Runs after both layers are built, since the handles are filled by each screen's attach and are
  // copied as they stand at this moment.
  Connect(out, *out.uiManager, *out.scoreManager);
  // Wiring waits until all screens are attached, so a wire function can use another screen's
  // handles. Hiding comes last, so attach and wire run before Build switches a screen off;
  // ConfirmBuy depends on being active when its popup is added.
  for (const auto& [def, root] : built)
    if (def->wire) def->wire(out);

  // What shows before the first frame: the menu alone (UIManager's start does the same).
  for (const auto& [def, root] : built)
    if (!def->shownAtStart) root->SetActive(false);
  return out;
}

void ScreenBuilder::Connect(const Screens& s, UIManager& ui, ScoreManager& score) {
  ui.mainMenuGui = s.mainMenu;
  ui.pauseGui = s.pause;
  ui.gameplayGui = s.gameplay;
  ui.gameOverGui = s.gameOver;
  ui.gamemodetype = s.modeChooser;
  ui.settings = s.settings;
  ui.Timer = s.timer;
  ui.Watchads = s.countdownRing;
  ui.Watchads_Text = s.countdownText;
  score.currentScoreLabel = s.currentScoreLabel;
  score.highScoreLabel = s.highScoreLabel;
  score.currentScoreGameOverLabel = s.currentScoreGameOverLabel;
  score.highScoreGameOverLabel = s.highScoreGameOverLabel;
}

// The listener keeps a reference to gameManager and BackKey keeps the address of screens, so both
// must outlive their use, and screens must not be a temporary or a copy that goes away.
// restartButton must already be set.
void ScreenBuilder::Wire(Screens& screens, GameManager& gameManager) {
  screens.restartButton->AddListener([&gameManager] { gameManager.RestartGame(); });
  AddHudLayout(gameManager.world(), screens);
  gameManager.world().CreateObject("BackKey").AddComponent<BackKey>().screens = &screens;
}

}  // namespace ringshot::app
