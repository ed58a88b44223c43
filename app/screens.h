#pragma once
// The game's screens at the 540 x 960 reference size: main menu, mode chooser, in-play, pause,
// settings, game over and the shared info popup on top. Builds the UI objects, the UIManager and
// ScoreManager that drive them, and wires every button to the operation it stands for.
#include <string>

#include <nlohmann/json.hpp>

#include "engine/math.h"
#include "engine/world.h"

namespace ringshot {
class GameManager;
class InfoPopup;
class ScoreManager;
class Timer;
class UIManager;
namespace engine {
class UIImage;
class UIText;
}  // namespace engine
}  // namespace ringshot

namespace ringshot::app {

// The look, with the defaults used when setup.json's "ui" object leaves a value out.
struct UiStyle {
  engine::Color accent = engine::Color::Rgb(0x35d67a);     // play, resume, continue
  engine::Color accentText = engine::Color::Rgb(0x0b2416);
  engine::Color secondary = engine::Color::Rgb(0x2f3b5c);  // other buttons
  engine::Color warm = engine::Color::Rgb(0xffb23e);       // best score, timed mode
  engine::Color cool = engine::Color::Rgb(0x35c7ff);       // endless mode, restart
  engine::Color panel = engine::Color::Rgb(0x1a2133);
  engine::Color text = engine::Color::Rgb(0xffffff);
  engine::Color mutedText = engine::Color::Rgb(0x9aa6c4);
  float dim = 0.62f;           // backdrop alpha behind overlays
  float corner = 26;           // rounded corners of buttons and cards
  float scoreFontSize = 104;   // the in-play score
  float titleFontSize = 64;

  // Throws ringshot::SetupError when a value has the wrong kind.
  static UiStyle FromJson(const nlohmann::json& ui);
};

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
  Timer* runTimer = nullptr;
  engine::UIImage* countdownRing = nullptr;
  engine::UIText* countdownText = nullptr;
  engine::UIText* currentScoreLabel = nullptr;
  engine::UIText* highScoreLabel = nullptr;
  engine::UIText* currentScoreGameOverLabel = nullptr;
  engine::UIText* highScoreGameOverLabel = nullptr;
  InfoPopup* infoPopup = nullptr;
  UIManager* uiManager = nullptr;
  ScoreManager* scoreManager = nullptr;
};

class ScreenBuilder {
 public:
  // Makes the screens and the UIManager / ScoreManager objects, configured but not yet wired to
  // the game controller (it does not exist yet when the screens are made).
  static Screens Build(engine::World& world, const UiStyle& style);
  // Wires the buttons that call the game controller (restart) once it exists.
  static void Wire(Screens& screens, GameManager& gameManager);

  // The centre of the field's free area, where a press fires and never hits a button.
  static engine::Vec2 FieldPoint() { return {270, 560}; }
};

}  // namespace ringshot::app
