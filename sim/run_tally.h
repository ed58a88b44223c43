#pragma once
// What a run's outcome is made of, counted the same way by the recorder in the game and by the
// field replayed on its own: the frames, the frames in which game time ran, the score, ball and
// camera folded in before every frame, and the whole field as the run ended.
#include <cstdint>

#include "sim/run_file.h"

namespace ringshot {
class GameManager;
class UIManager;
class RunScore;
struct SetupConfig;
namespace engine {
class World;
class GameObject;
}  // namespace engine
}  // namespace ringshot

namespace ringshot::sim {

// The parts of a world a run is read from.
struct RunParts {
  engine::World* world = nullptr;
  GameManager* game = nullptr;
  UIManager* ui = nullptr;
  RunScore* score = nullptr;
  engine::GameObject* ball = nullptr;
  engine::GameObject* camera = nullptr;
};

// The digest of the field as it stands: score, coins, timer, ball, camera, circles, bullets.
std::uint64_t StateDigest(const RunParts& parts);
// Score, ball and camera only: cheap enough to fold in every frame.
std::uint64_t MotionDigest(const RunParts& parts);

// The part of the set-up and of the game-wide values that shapes play (not the screens' looks,
// the ads or the server): a run recorded with other values is another game.
std::uint64_t PlayDataDigest(const SetupConfig& config);

class RunTally {
 public:
  void Begin();
  // Before each frame of the run; timeRuns: game time is not stood still as it begins.
  void BeforeFrame(const RunParts& parts, bool timeRuns);
  RunOutcome End(const RunParts& parts, bool over) const;
  std::uint64_t Frames() const { return m_frames; }

 private:
  std::uint64_t m_frames = 0;
  std::uint64_t m_playedFrames = 0;
  std::uint64_t m_running = 0;
};

}  // namespace ringshot::sim
