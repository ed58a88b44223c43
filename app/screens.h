#pragma once
// The game's screens at the 540 x 960 reference size, assembled from the screen files under
// app/screens/: the UIManager and ScoreManager that drive them, one canvas per layer, every
// screen's widgets, and the buttons wired to the operations they stand for.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/math.h"
#include "engine/world.h"
#include "kit/ui_style.h"

namespace ringshot {
class AdOverlay;
class AnimatedPanel;
class OurGame;
class ConfirmBuyPopUp;
class GameManager;
class InfoPopup;
class LeaderBoard;
class ScoreManager;
struct SetupConfig;
class Timer;
class UIManager;
class store;
namespace engine {
class UIButton;
class UIImage;
class UIText;
class UITextField;
}  // namespace engine
}  // namespace ringshot

namespace ringshot::app {

// The login dialog's message line before anything was refused.
inline constexpr const char* kLoginPrompt =
    "Type your name and password.\nA new name makes a new account.";

// The handles the managers, the buttons and the state dump need, filled in by the screen files.
struct Screens {
  engine::GameObject* canvas = nullptr;
  engine::GameObject* popupCanvas = nullptr;
  engine::GameObject* mainMenu = nullptr;
  engine::GameObject* modeChooser = nullptr;
  engine::GameObject* gameplay = nullptr;
  engine::GameObject* pause = nullptr;
  engine::GameObject* settings = nullptr;
  engine::GameObject* gameOver = nullptr;
  engine::GameObject* popup = nullptr;
  engine::GameObject* timer = nullptr;
  AnimatedPanel* modeCard = nullptr;
  engine::UIButton* restartButton = nullptr;
  Timer* runTimer = nullptr;
  engine::UIImage* countdownRing = nullptr;
  engine::UIText* countdownText = nullptr;
  engine::UIText* currentScoreLabel = nullptr;
  engine::UIText* highScoreLabel = nullptr;
  engine::UIText* currentScoreGameOverLabel = nullptr;
  engine::UIText* highScoreGameOverLabel = nullptr;
  InfoPopup* infoPopup = nullptr;
  AdOverlay* adOverlay = nullptr;
  OurGame* ourGame =
      nullptr;  // the menu's promotion card  // the local ad network's full-screen overlay
  // The store and the economy's panels; the economy component is wired to them by the app.
  engine::GameObject* store = nullptr;
  ringshot::store* storePages = nullptr;
  std::vector<engine::GameObject*> ballCards;  // "Balls01".."Balls12", in store order
  std::vector<engine::UIText*> coinLabels;     // every label that shows the balance
  engine::GameObject* leaderboard = nullptr;   // the leaderboard screen
  LeaderBoard* leaderBoard = nullptr;
  engine::GameObject* lowBalance = nullptr;
  engine::GameObject* confirm = nullptr;
  ConfirmBuyPopUp* confirmPopup = nullptr;
  engine::GameObject* loading = nullptr;
  engine::GameObject* login = nullptr;   // the social login dialog
  static constexpr int kLoginNames = 4;  // known accounts the dialog offers
  engine::GameObject* loginNames[kLoginNames] = {};
  engine::UITextField* loginField = nullptr;
  engine::UITextField* loginPasswordField = nullptr;
  engine::UIText* loginMessage = nullptr;  // what the dialog asks for, or why it refused
  engine::GameObject* profile = nullptr;   // the player's area on the menu
  engine::UIText* profileName = nullptr;
  engine::UIText* profileState = nullptr;
  engine::UIText* profileInitial = nullptr;
  engine::GameObject* avatar = nullptr;  // shown while the player has a picture
  engine::GameObject* loadFailed = nullptr;
  engine::UIText* loadFailedText = nullptr;
  engine::GameObject* offlineMark = nullptr;  // up while the game server cannot be reached
  engine::GameObject* consent = nullptr;
  AnimatedPanel* consentPanel = nullptr;
  engine::GameObject* rating = nullptr;
  engine::GameObject* quit = nullptr;    // the back key's question on the menu
  engine::GameObject* logOut = nullptr;  // LOG OUT's question to a guest
  AnimatedPanel* ratingPanel = nullptr;
  UIManager* uiManager = nullptr;
  ScoreManager* scoreManager = nullptr;
};

class ScreenBuilder {
 public:
  // The look from setup.json's "ui" object; values it leaves out keep the style's defaults.
  // Throws ringshot::SetupError when a value has the wrong kind.
  static UiStyle StyleFromJson(const nlohmann::json& ui);
  // The same from the set-up, reporting a bad "ui" object and falling back to the default look.
  static UiStyle StyleFromSetup(const SetupConfig& config);

  // Makes the screens and the UIManager / ScoreManager objects, configured but not yet wired to
  // the game controller (it does not exist yet when the screens are made).
  static Screens Build(engine::World& world, const UiStyle& style);
  // Hands the screens' handles to the managers that show and fill them.
  static void Connect(const Screens& screens, UIManager& ui, ScoreManager& score);
  // Wires the buttons that call the game controller (restart) once it exists.
  static void Wire(Screens& screens, GameManager& gameManager);

  // The centre of the field's free area, where a press fires and never hits a button.
  static engine::Vec2 FieldPoint() { return {270, 560}; }
};

}  // namespace ringshot::app
