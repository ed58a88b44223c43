#include "gameplay/ui_manager.h"
#include "engine/compat/charconv.h"

#include <string>

#include "ads/interstitial_source.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "gameplay/game_manager.h"
#include "gameplay/obstacle.h"
#include "gameplay/run_score.h"
#include "gameplay/timer.h"
#include "kit/audio_clip.h"
#include "kit/showable_panel.h"

namespace ringshot {

thread_local UIManager* UIManager::uimanager = nullptr;

const char* GameStateName(GameState state) {
  switch (state) {
    case GameState::MENU: return "MENU";
    case GameState::PLAYING: return "PLAYING";
    case GameState::PAUSED: return "PAUSED";
    case GameState::GAMEOVER: return "GAMEOVER";
  }
  return "MENU";
}

const char* GameTypeName(GameType type) {
  return type == GameType::FastShotRoad ? "FastShotRoad" : "EndlessRoad";
}

namespace {
// Shortest decimal form: whole seconds print without a decimal point.
std::string Shortest(float value) {
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, ptr) : std::to_string(value);
}

}  // namespace

void UIManager::Awake() {
  if (!uimanager) uimanager = this;
}

void UIManager::OnDestroy() {
  if (uimanager == this) uimanager = nullptr;
}

void UIManager::Start() {
  SetShown(mainMenuGui, true);
  SetShown(pauseGui, false);
  SetShown(gameplayGui, false);
  SetShown(gameOverGui, false);
  gameState = GameState::MENU;
}

void UIManager::SetShown(engine::GameObject* screen, bool shown) {
  if (!screen) return;
  if (auto* panel = screen->GetComponent<ShowablePanel>()) {
    if (shown && !screen->ActiveSelf())
      panel->Show(true);
    else if (!shown && screen->ActiveSelf())
      panel->Hide(true);
    return;
  }
  screen->SetActive(shown);
}

void UIManager::StartMode(GameType type) {
  PlayEffect(AudioClip::ButtonClick);
  gameType = type;
  ShowGameplay();
  if (Timer) {
    if (type == GameType::FastShotRoad) {
      SetShown(Timer, true);
      if (auto* timer = Timer->GetComponent<ringshot::Timer>()) timer->StartTimer();
    } else {
      SetShown(Timer, false);
    }
  }
  if (GameManager* gm = GameManager::Instance) {
    gm->notshoot = false;
    gm->readyToShoot = false;
    // A run left in mid-flight (pause, then menu) must not fly the new run's ball on its own.
    gm->movingPlayer = false;
    gm->RequestRunStart();
  }
  if (InterstitialSource* ads = InterstitialSource::Registered()) ads->RequestInterstitial();
}

void UIManager::EndlessRoad() { StartMode(GameType::EndlessRoad); }

void UIManager::FastShot() { StartMode(GameType::FastShotRoad); }

void UIManager::ShowGameplay() {
  SetShown(gameplayGui, true);
  SetShown(mainMenuGui, false);
  SetShown(gamemodetype, false);
  SetShown(pauseGui, false);
  SetShown(gameOverGui, false);
  gameState = GameState::PLAYING;
  PlayEffect(AudioClip::ButtonClick);
}

void UIManager::ShowMainMenu() {
  // Play left for the menu ends the run where it stands.
  if (GameManager::Instance) GameManager::Instance->EndRun(false);
  StopContinueCountdown();
  // Leaving a run ends its game-over delay, so it cannot end the next run.
  if (GameManager::Instance) GameManager::Instance->StopGameOverDelays();
  if (RunScore* score = RunScore::Instance) {
    score->currentScore = 0;
    score->UpdateScore(0);
  }
  SetShown(mainMenuGui, true);
  SetShown(pauseGui, false);
  SetShown(gameplayGui, false);
  SetShown(gameOverGui, false);
  // The menu is never behind a pause: the pause screen's and the settings panel's holds go
  // (only theirs, so an ad or the consent question keeps game time stopped).
  ReleaseGameTime();
  gameState = GameState::MENU;
  settingsOpen = false;
  pauseOpen = false;
  PlayEffect(AudioClip::ButtonClick);
  if (GameManager* gm = GameManager::Instance) {
    gm->ClearScene();
    gm->CreateScene();
  }
}

void UIManager::showsettings() {
  if (gameState == GameState::PAUSED) return;
  settingsOpenedFrom = gameState;
  settingsOpen = true;
  SetShown(settings, true);
  gameState = GameState::PAUSED;
  world().clock().Hold(&settingsOpen);
  PlayEffect(AudioClip::ButtonClick);
}

void UIManager::HideSettings() {
  if (gameState == GameState::MENU) return;
  SetShown(settings, false);
  // Back to where the panel was opened from: closing it over the menu must not start play.
  gameState =
      settingsOpen && gameState == GameState::PAUSED ? settingsOpenedFrom : GameState::PLAYING;
  settingsOpen = false;
  world().clock().Release(&settingsOpen);
  PlayEffect(AudioClip::ButtonClick);
}

void UIManager::ShowPauseMenu() {
  if (gameState == GameState::PAUSED) return;
  pauseOpenedFrom = gameState;
  pauseOpen = true;
  SetShown(pauseGui, true);
  gameState = GameState::PAUSED;
  world().clock().Hold(&pauseOpen);
  PlayEffect(AudioClip::ButtonClick);
}

void UIManager::HidePauseMenu() {
  SetShown(pauseGui, false);
  gameState = pauseOpen && gameState == GameState::PAUSED ? pauseOpenedFrom : GameState::PLAYING;
  pauseOpen = false;
  world().clock().Release(&pauseOpen);
  PlayEffect(AudioClip::ButtonClick);
}

void UIManager::ReleaseGameTime() {
  // Only the pause screen's and the settings panel's holds go: an ad still up keeps its own.
  world().clock().Release(&pauseOpen);
  world().clock().Release(&settingsOpen);
}

void UIManager::ShowGameOver() {
  RunScore* score = RunScore::Instance;
  if (!score || score->currentScore <= 9) {
    ShowMainMenu();
    return;
  }
  SetShown(gameOverGui, true);
  SetShown(mainMenuGui, false);
  SetShown(pauseGui, false);
  SetShown(gameplayGui, false);
  gameState = GameState::GAMEOVER;
  StopContinueCountdown();
  watchadend = StartRoutine(Watchadsend());
}

engine::Routine UIManager::Watchadsend() {
  if (Watchads_Text) Watchads_Text->text = Shortest(totaltime);
  if (Watchads) Watchads->fillAmount = 1;
  timeRemaining = totaltime;
  co_await engine::WaitForSeconds(1);
  while (timeRemaining > 0) {
    timeRemaining -= 1;
    if (Watchads) Watchads->fillAmount = totaltime != 0 ? timeRemaining / totaltime : 0;
    if (Watchads_Text) Watchads_Text->text = Shortest(timeRemaining);
    co_await engine::WaitForSeconds(1);
  }
  StopContinueCountdown();
  ShowMainMenu();
}

void UIManager::StopContinueCountdown() {
  if (watchadend) StopRoutine(watchadend);
  watchadend = {};
}

void UIManager::ContinueRewarded(bool success) {
  if (!success) return;
  gameState = GameState::PLAYING;
  GameManager* gm = GameManager::Instance;
  if (gm) gm->notshoot = false;
  SetShown(mainMenuGui, false);
  SetShown(pauseGui, false);
  SetShown(gameOverGui, false);
  SetShown(gameplayGui, true);
  StopContinueCountdown();
  for (engine::GameObject* circle : world().FindObjectsWithTag("Obstacle"))
    if (auto* obstacle = circle->GetComponent<Obstacle>()) obstacle->shield = false;
  // The ball played its death when the shield was struck; it plays on, so it shows again.
  if (gm) gm->ResetPlayerAnimation();
  // Hiding the in-play screen ended the timed run's count; the run goes on, so does its clock.
  if (gameType == GameType::FastShotRoad && Timer)
    if (auto* timer = Timer->GetComponent<ringshot::Timer>()) timer->ResumeTimer();
}

bool UIManager::IsButton() {
  auto& input = world().input();
  bool found = false;
  for (engine::GameObject* hit : world().ui().RaycastUI(input.PointerPosition())) {
    // A hit on a button's icon or label counts as the button.
    if (engine::UISystem::ButtonFor(hit)) {
      found = true;
      break;
    }
  }
  if (engine::Log::Development())
    engine::Log::Debug(found ? "IsButton => true" : "IsButton => false");
  return found;
}

}  // namespace ringshot
