/*
 * Boils a run down to 64-bit FNV-1a digests and counts, so two plays can be compared by value. A
 * tally is started with Begin, fed by BeforeFrame ahead of each frame, and read by End, which adds
 * the final field to the running hash. Each hash seeds the next, so order matters as much as
 * content. The data digest stands apart from the tally and covers settings instead of motion.
 */
#include "sim/run_tally.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "economy/play_values.h"
#include "engine/world.h"
#include "gameplay/game_manager.h"
#include "gameplay/obstacle.h"
#include "gameplay/run_score.h"
#include "gameplay/setup_config.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"

namespace ringshot::sim {

namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;

struct Digest {
  std::uint64_t h = kFnvBasis;
  template <class T>
  void Add(T v) {
    // Hashes the value's raw bytes, so changing a field's type or width changes the digest even
    // when its number stays the same.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    h = Fnv1a64(bytes, sizeof(T), h);
  }
  // Overload resolution prefers this to the template for a Vec3; z is left out, so a difference in
  // z alone does not show.
  void Add(engine::Vec3 v) {
    Add(v.x);
    Add(v.y);
  }
};

}  // namespace

std::uint64_t MotionDigest(const RunParts& p) {
  Digest d;
  if (p.score) {
    d.Add(p.score->currentScore);
    d.Add(p.score->coinPickups);
  }
  if (p.ball) d.Add(p.ball->Position());
  if (p.camera) d.Add(p.camera->Position());
  return d.h;
}

std::uint64_t StateDigest(const RunParts& p) {
  Digest d;
  if (p.score) {
    d.Add(p.score->currentScore);
    d.Add(p.score->coinPickups);
    d.Add(p.score->runCoins);
  }
  if (p.ui && p.ui->Timer)
    if (auto* timer = p.ui->Timer->GetComponent<Timer>()) {
      d.Add(timer->Min());
      d.Add(timer->Sec());
    }
  if (p.ball) d.Add(p.ball->Position());
  if (p.camera) d.Add(p.camera->Position());
  if (p.world) {
    // Circles are hashed in the order the world returns them: the same circles in another order
    // give another digest.
    for (engine::GameObject* circle : p.world->FindObjectsWithTag("Obstacle")) {
      d.Add(circle->Position());
      d.Add(circle->Rotation());
      if (auto* o = circle->GetComponent<Obstacle>()) d.Add(o->Id());
    }
    for (engine::GameObject* bullet : p.world->FindObjectsWithTag("Bullet"))
      d.Add(bullet->Position());
  }
  return d.h;
}

std::uint64_t PlayDataDigest(const SetupConfig& config) {
  // A json object keeps its keys sorted, so the order of the list below does not affect the text
  // that is hashed. A key absent from the set-up is left out.
  nlohmann::json play = nlohmann::json::object();
  for (const char* key :
       {"colorTable", "playerSpeed", "yMinDistanceBetweenObstacles", "yMaxDistanceBetweenObstacles",
        "maxXDistanceNextObstacle", "deltaObstacle", "delayBetweenChangingDirection",
        "shieldOrbitRadius", "balls", "bulletMass", "cameraSpeed", "cameraYOffset", "cameraXOffset",
        "orthographicSize", "usekeyboard"})
    if (auto it = config.raw.find(key); it != config.raw.end()) play[key] = *it;
  // Read from the live instance, so the values must be built before the digest is taken.
  if (const PlayValues* gv = PlayValues::Instance) {
    play["Matchendtime"] = gv->Matchendtime;
    play["CoinObstacle_Min"] = gv->CoinObstacle_Min;
    play["CoinObstacle_Max"] = gv->CoinObstacle_Max;
    play["WinCoinAmount"] = gv->WinCoinAmount;
    play["usekeyboardNow"] = gv->usekeyboard;
  }
  std::string text = play.dump();
  return Fnv1a64(text.data(), text.size());
}

void RunTally::Begin() {
  m_frames = 0;
  m_playedFrames = 0;
  m_running = kFnvBasis;
}

void RunTally::BeforeFrame(const RunParts& parts, bool timeRuns) {
  // The outcome's digest folds in the field before every frame, so a run that parts from its
  // recording anywhere, and comes back, is still told apart.
  std::uint64_t now = MotionDigest(parts);
  m_running = Fnv1a64(&now, sizeof now, m_running);
  if (timeRuns) ++m_playedFrames;
  ++m_frames;
}

RunOutcome RunTally::End(const RunParts& parts, bool over) const {
  RunOutcome outcome;
  outcome.over = over;
  if (parts.score) {
    outcome.score = parts.score->currentScore;
    outcome.coins = parts.score->runCoins;
    outcome.pickups = parts.score->coinPickups;
  }
  outcome.frames = m_frames;
  // Frames to milliseconds at 30 a second, with 15 added to round to nearest: 2 frames give 2015 /
  // 30 = 67.
  outcome.timeMs = static_cast<std::int64_t>((m_playedFrames * 1000 + 15) / 30);
  std::uint64_t last = StateDigest(parts);
  outcome.state = Fnv1a64(&last, sizeof last, m_running);
  return outcome;
}

}  // namespace ringshot::sim
