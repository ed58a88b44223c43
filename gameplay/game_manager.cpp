#include "gameplay/game_manager.h"

#include <algorithm>
#include <string>

#include "economy/play_values.h"
#include "engine/animation.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/renderer.h"
#include "engine/ui.h"
#include "gameplay/camera_follow_target.h"
#include "gameplay/obstacle.h"
#include "gameplay/player.h"
#include "gameplay/run_score.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "kit/audio_clip.h"

namespace ringshot {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;

thread_local GameManager* GameManager::Instance = nullptr;

namespace {
constexpr float kArrived = 0.001f;

Player* PlayerOf(GameObject* ball) { return ball ? ball->GetComponent<Player>() : nullptr; }
CameraFollowTarget* FollowOf(GameObject* cam) {
  return cam ? cam->GetComponent<CameraFollowTarget>() : nullptr;
}
}  // namespace

engine::GameObject* GameManager::Resolve(engine::ObjectId id) const {
  GameObject* o = id ? world().Get(id) : nullptr;
  return o && !o->IsDestroyed() ? o : nullptr;
}

void GameManager::DrawCoinObstaclesCount() {
  if (!PlayValues::Instance) {
    engine::Log::Error("GameManager: no GlobalValues registered; the coin-circle count stays");
    return;
  }
  coinobstaclescount = world().RandomRange(PlayValues::Instance->CoinObstacle_Min,
                                           PlayValues::Instance->CoinObstacle_Max);
}

void GameManager::Awake() {
  DrawCoinObstaclesCount();
  if (Instance && Instance != this) {
    world().Destroy(gameObject());
    return;
  }
  Instance = this;
}

void GameManager::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void GameManager::Start() {
  world().physics().SetGravity({0, 0});
  world().targetFrameRate = 30;
  // A fixed distance per frame: the flight is tied to frames, not to seconds.
  const auto& clock = world().clock();
  double frame = clock.deltaTime > 0 ? clock.deltaTime : clock.unscaledDeltaTime;
  step = static_cast<float>(playerSpeed * frame);
  CreateScene();
}

engine::Color GameManager::DrawColor() {
  if (colorTable.empty()) {
    engine::Log::Error("GameManager: the colour table is empty");
    return engine::Color{};
  }
  return colorTable[static_cast<std::size_t>(
      world().RandomRange(0, static_cast<int>(colorTable.size())))];
}

void GameManager::CreateScene() {
  ResetPlayerAnimation();
  obstacleId = 0;
  tempColor = DrawColor();
  Player* ball = PlayerOf(player);
  if (ball && ball->Renderer()) ball->Renderer()->color = tempColor;

  GameObject& a = world().Instantiate(obstacleTemplate, Vec3{0, -3, 0});
  nextObstacle = a.Id();
  GameObject& b = world().Instantiate(obstacleTemplate, Vec3{0, 3, 0});
  tempObstacle = b.Id();
  Vec2 bPos = b.Position().xy();
  if (ball) ball->targetPos = bPos;
  flyDestination = bPos;

  if (auto* obstacle = a.GetComponent<Obstacle>()) {
    obstacle->SetObstacle(tempColor, 0, 0);
    obstacle->SetNextObstaclePosition(bPos);
  }
  obstacleId = 1;
  tempColor = DrawColor();
  if (auto* obstacle = b.GetComponent<Obstacle>())
    obstacle->SetObstacle(tempColor, 1, deltaObstacle);

  if (camObject) camObject->SetPosition(Vec3{0, 0, -10});
  if (player) player->SetPosition(a.Position());
  readyToShoot = true;
}

void GameManager::Update() {
  if (notshoot) return;
  if (!uIManager || uIManager->gameState != GameState::PLAYING) return;
  // Game time held in play means an ad is up: the field under it neither flies nor fires.
  if (world().clock().Held()) return;
  // Checked every frame, not just on a tap: a pointer resting on a button also holds a flight.
  pointerSeen.onButton = pointerOnButton ? pointerOnButton() : uIManager->IsButton();
  if (pointerSeen.onButton) return;

  if (movingPlayer) {
    if (!player) return;
    Vec2 at = player->Position().xy();
    Vec2 toGo = flyDestination - at;
    float distance = toGo.Length();
    Vec2 next = distance <= step ? flyDestination : at + toGo * (step / distance);
    player->SetPosition(Vec3{next.x, next.y, 0});
    if ((flyDestination - next).Length() < kArrived) {
      movingPlayer = false;
      readyToShoot = false;
      if (GameObject* head = TempObstacle()) flyDestination = head->Position().xy();
    }
    return;
  }

  if (readyToShoot && !shooting) {
    MovePlayer();
    return;
  }

  if (!shooting && !movingPlayer) {
    auto& input = world().input();
    bool keyboard =
        PlayValues::Instance && PlayValues::Instance->usekeyboard && input.KeyDown("space");
    // A tap on a button (or the ad's curtain) is the screens' own, even when it started this
    // run or resumed it in the very frame it was pressed and released.
    bool pointer = false;
    if (input.PointerHeld()) {
      pointerSeen.pressTaken = pressTaken ? pressTaken() : world().ui().PressTaken();
      pointer = !pointerSeen.pressTaken;
    }
    if (pointer || keyboard) {
      shooting = true;
      StartRoutine(ShotBall());
    }
  }
}

engine::Routine GameManager::ShotBall() {
  if (Player* ball = PlayerOf(player)) {
    if (ball->ShotBullet()) ++shotsFired;
  }
  co_await engine::WaitForSeconds(0.4);
  shooting = false;
}

void GameManager::MovePlayer() {
  readyToShoot = false;
  movingPlayer = true;
  CreateNextObstacle();
  if (auto* follow = FollowOf(camObject)) follow->EnableDisableFollow(true);
}

void GameManager::CreateNextObstacle() {
  obstacleId += 1;
  tempColor = DrawColor();
  float dy = world().RandomRange(yMinDistanceBetweenObstacles, yMaxDistanceBetweenObstacles);
  GameObject& created = world().Instantiate(obstacleTemplate);
  nextObstacle = created.Id();
  float dx = world().RandomRange(-maxXDistanceNextObstacle, maxXDistanceNextObstacle);
  GameObject* previousHead = TempObstacle();
  Vec3 head = previousHead ? previousHead->Position() : Vec3{};
  created.SetPosition(Vec3{head.x + dx, head.y + dy, 0});
  Vec2 at = created.Position().xy();
  if (auto* obstacle = created.GetComponent<Obstacle>())
    obstacle->SetObstacle(tempColor, obstacleId, obstacleId * deltaObstacle);
  if (previousHead)
    if (auto* previous = previousHead->GetComponent<Obstacle>())
      previous->SetNextObstaclePosition(at);
  if (Player* ball = PlayerOf(player)) ball->targetPos = at;
  tempObstacle = created.Id();
}

void GameManager::PlayerDeath() {
  if (auto* follow = FollowOf(camObject)) follow->ShakeCamera();
  if (Player* ball = PlayerOf(player)) ball->PlayGameOver();
}

void GameManager::ResetPlayerAnimation() {
  if (Player* ball = PlayerOf(player)) ball->ResetPlayer();
}

void GameManager::RestartGame() {
  EndRun(false);
  if (uIManager && uIManager->gameState == GameState::PAUSED) uIManager->ReleaseGameTime();
  // The run being left must not reach into the new one: its game-over delay and a continue
  // countdown still running would end the fresh run.
  StopGameOverDelays();
  if (uIManager) uIManager->StopContinueCountdown();
  ClearScene();
  CreateScene();
  readyToShoot = false;
  movingPlayer = false;
  notshoot = false;
  if (scoreManager) scoreManager->ResetCurrentScore();
  if (uIManager) uIManager->ShowGameplay();
  if (auto* follow = FollowOf(camObject)) follow->EnableDisableFollow(false);
  // A fresh timed run is timed from 00:00, not from where the left run's clock stood.
  if (uIManager && uIManager->gameType == GameType::FastShotRoad && uIManager->Timer)
    if (auto* timer = uIManager->Timer->GetComponent<ringshot::Timer>()) timer->StartTimer();
  RequestRunStart();
}

void GameManager::BeginRun(std::uint64_t seed) {
  runStartPending = false;
  world().Reseed(seed);
  world().physics().ResetStepPhase();
  // Whatever the last run or the menu left running goes: shots in flight, delays, the field.
  StopGameOverDelays();
  StopAllRoutines();
  shooting = false;
  ClearScene();
  world().FlushDestroys();
  if (Player* ball = PlayerOf(player)) ball->ResetRunState();
  // The coin count first: the starting circles count towards it, so a count the last run left
  // would make the new run's first circle a coin or not by what came before.
  obsacles_count = 0;
  vfxscore = 0;
  DrawCoinObstaclesCount();
  CreateScene();
  readyToShoot = false;
  movingPlayer = false;
  notshoot = false;
  if (scoreManager) {
    scoreManager->ResetCurrentScore();
    scoreManager->coinPickups = 0;
    scoreManager->runCoins = 0;
  }
  if (auto* follow = FollowOf(camObject)) follow->ResetFollow();
  if (uIManager && uIManager->gameType == GameType::FastShotRoad && uIManager->Timer)
    if (auto* timer = uIManager->Timer->GetComponent<ringshot::Timer>()) timer->StartTimer();
  runLive = true;
  if (onRunStart) onRunStart();
}

void GameManager::EndRun(bool over) {
  if (!runLive) return;
  runLive = false;
  if (onRunEnd) onRunEnd(over);
}

void GameManager::ClearScene() {
  for (GameObject* circle : world().FindObjectsWithTag("Obstacle")) world().Destroy(circle);
  // Bullets of the cleared field would otherwise fly on and score on the new circles.
  for (GameObject* bullet : world().FindObjectsWithTag("Bullet")) world().Destroy(bullet);
  nextObstacle = 0;
  tempObstacle = 0;
}

void GameManager::some(GameObject* gam) {
  if (engine::Log::Development())
    engine::Log::Debug("some => strike effect " + std::string(gam ? gam->name : "(none)"));
  engine::RoutineHandle handle = StartRoutine(makegameover(gam));
  end = handle;
  delays.push_back(handle);
}

engine::Routine GameManager::makegameover(GameObject* /*gam*/) {
  notshoot = true;
  double wait = PlayValues::Instance ? PlayValues::Instance->Matchendtime : 5.0;
  co_await engine::WaitForSeconds(wait);
  GameOver();
  // The first delay to run out ends the run; every other one (the one in `end` among them) goes.
  StopGameOverDelays();
}

void GameManager::StopGameOverDelays() {
  for (engine::RoutineHandle handle : delays) StopRoutine(handle);
  delays.clear();
  end = {};
}

void GameManager::GameOver() {
  if (!uIManager || uIManager->gameState != GameState::PLAYING) return;
  EndRun(true);
  movingPlayer = false;
  PlayEffect(AudioClip::GameOver);
  if (scoreManager && scoreManager->currentScore <= 9) {
    // A short run goes straight to the menu, which zeroes the score: keep its result first.
    scoreManager->UpdateScoreGameover();
    uIManager->ShowGameOver();
  } else {
    uIManager->ShowGameOver();
    if (scoreManager) scoreManager->UpdateScoreGameover();
  }
  obsacles_count = 0;
  vfxscore = 0;
  DrawCoinObstaclesCount();
}

}  // namespace ringshot
