#pragma once
// Runs the play field: lays out the starting circles, turns a held touch into shots, flies the
// ball into each cleared circle, places the next circle further up, and ends the run a fixed
// delay after a bullet strikes a shield.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/routine.h"
#include "engine/world.h"

namespace ringshot {

class UIManager;
class RunScore;

class GameManager : public engine::Component {
 public:
  static thread_local GameManager* Instance;  // one field to a thread (a server verifies on many)
  UIManager* uIManager = nullptr;             // configured
  RunScore* scoreManager = nullptr;           // configured
  engine::GameObject* camObject = nullptr;    // configured
  engine::GameObject* player = nullptr;       // configured
  std::int32_t playerSpeed = 0;               // configured
  std::vector<engine::Color> colorTable;      // configured; at least one colour
  engine::Template obstacleTemplate;          // configured
  float yMinDistanceBetweenObstacles = 5;
  float yMaxDistanceBetweenObstacles = 10;
  float maxXDistanceNextObstacle = 5;
  std::int32_t deltaObstacle = 3;
  bool readyToShoot = false;
  bool movingPlayer = false;
  bool shooting = false;
  std::int32_t obsacles_count = 0;
  std::int32_t coinobstaclescount = 5;
  std::int32_t vfxscore = 0;
  engine::Template BallTouchObstacles;  // configured
  engine::Template BallTouchShield;     // configured
  engine::Template Collected3trophies;  // configured
  engine::Template Collectedcoins;      // configured
  bool notshoot = false;
  engine::RoutineHandle end;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void CreateScene();
  void MovePlayer();
  void PlayerDeath();
  void ResetPlayerAnimation();
  void RestartGame();
  void ClearScene();
  void some(engine::GameObject* gam);
  void GameOver();

  // --- Runs: what a recording needs -----------------------------------------------------------
  // A run starts when a mode or a restart begins play; it is laid out afresh from its own seed
  // between two frames (BeginRun), so nothing drawn before it (the menu's field, the last run)
  // shapes it. Without a host to begin it the field the mode started on plays on, unseeded.
  bool RunStartPending() const { return runStartPending; }
  void RequestRunStart() { runStartPending = true; }
  void BeginRun(std::uint64_t seed);
  bool RunLive() const { return runLive; }
  // Ends the live run (game over, or play left for the menu or a restart); onRunEnd hears it
  // first, while the field still stands as the run left it.
  void EndRun(bool over);
  std::function<void(bool over)> onRunEnd;
  std::function<void()> onRunStart;
  // What the screens make of the pointer, as Update asks: on a button (a flight holds), and a
  // press taken by them (no shot). Empty: the UI itself answers. A field replayed without its
  // screens answers from the run file.
  std::function<bool()> pointerOnButton;
  std::function<bool()> pressTaken;
  // What Update found when it asked this frame (false when it did not ask); the recorder clears
  // it before Update runs and keeps it after.
  struct PointerSeen {
    bool onButton = false;
    bool pressTaken = false;
  };
  PointerSeen pointerSeen;

  // Leaving a run ends every game-over delay still running, so it cannot end the next run.
  void StopGameOverDelays();
  bool GameOverDelayRunning() const { return !delays.empty(); }

  // Read-only views for the dump, the bot and tests.
  engine::GameObject* NextObstacle() const { return Resolve(nextObstacle); }
  engine::GameObject* TempObstacle() const { return Resolve(tempObstacle); }
  std::int32_t ObstacleId() const { return obstacleId; }
  engine::Vec2 FlyDestination() const { return flyDestination; }
  float Step() const { return step; }
  engine::Color TempColor() const { return tempColor; }
  // Bullets fired since the game started.
  std::uint64_t ShotsFired() const { return shotsFired; }

 private:
  engine::Routine ShotBall();
  engine::Routine makegameover(engine::GameObject* gam);
  void CreateNextObstacle();
  engine::Color DrawColor();
  void DrawCoinObstaclesCount();

  // Circles are held by handle: one may be destroyed (off screen, or by a test) while held.
  engine::ObjectId nextObstacle = 0;
  engine::ObjectId tempObstacle = 0;
  engine::GameObject* Resolve(engine::ObjectId id) const;
  engine::Color tempColor{};
  std::int32_t obstacleId = 0;
  float step = 0;
  engine::Vec2 flyDestination{};
  // Every game-over delay still running (a second strike starts a second one).
  std::vector<engine::RoutineHandle> delays;
  std::uint64_t shotsFired = 0;
  bool runStartPending = false;
  bool runLive = false;
};

}  // namespace ringshot
