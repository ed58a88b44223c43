#pragma once
// The game state and the screens: main menu, mode chooser, in-play, pause, settings and the
// game-over screen with its continue-by-video countdown. Everything else reads `gameState`.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/component.h"
#include "engine/routine.h"

namespace ringshot {

namespace engine {
class GameObject;
class UIImage;
class UIText;
}  // namespace engine

enum class GameState : std::int32_t { MENU = 0, PLAYING = 1, PAUSED = 2, GAMEOVER = 3 };
enum class GameType : std::int32_t { EndlessRoad = 0, FastShotRoad = 1 };

const char* GameStateName(GameState state);  // "MENU", "PLAYING", ...
const char* GameTypeName(GameType type);     // "EndlessRoad", "FastShotRoad"

class UIManager : public engine::Component {
 public:
  engine::GameObject* mainMenuGui = nullptr;   // configured
  engine::GameObject* pauseGui = nullptr;      // configured
  engine::GameObject* gameplayGui = nullptr;   // configured
  engine::GameObject* gameOverGui = nullptr;   // configured
  engine::GameObject* gamemodetype = nullptr;  // configured: the mode chooser
  engine::GameObject* settings = nullptr;      // configured
  engine::GameObject* Timer = nullptr;         // configured: carries the run timer
  GameState gameState = GameState::MENU;
  GameType gameType = GameType::EndlessRoad;
  engine::UIImage* Watchads = nullptr;      // configured: the countdown ring
  engine::UIText* Watchads_Text = nullptr;  // configured: the countdown number
  static thread_local UIManager* uimanager;
  engine::RoutineHandle watchadend;
  float timeRemaining = 0;
  float totaltime = 10;

  // The wallet's AssetsManager.AddCash(currency, amount); empty until the wallet lands.
  std::function<void(const std::string& currency, int amount)> addCash;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void EndlessRoad();
  void FastShot();
  void ShowGameplay();
  void ShowMainMenu();
  void showsettings();
  void HideSettings();
  void ShowPauseMenu();
  void HidePauseMenu();
  void ShowGameOver();
  void WatchAdsForContinue();
  void Watchadsforcoins();
  // A button under the pointer (checked every frame by the game controller).
  bool IsButton();

  // The outcomes of the two rewarded videos.
  void ContinueRewarded(bool success);
  void CoinsRewarded(bool success);

  // Lets go of the game time the pause screen or the settings panel holds (leaving PAUSED
  // other than by closing them, as a restart does).
  void ReleaseGameTime();

  // Ends a running continue countdown (leaving the game-over screen any way).
  void StopContinueCountdown();

 private:
  engine::Routine Watchadsend();
  void SetShown(engine::GameObject* screen, bool shown);
  void StartMode(GameType type);

  // The state settings or the pause screen was opened from, restored when they close. The two
  // flags' addresses are also the keys these screens hold game time under.
  GameState settingsOpenedFrom = GameState::PLAYING;
  GameState pauseOpenedFrom = GameState::PLAYING;
  bool settingsOpen = false;
  bool pauseOpen = false;
};

}  // namespace ringshot
