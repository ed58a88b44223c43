#include "sim/run_sim.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "economy/play_values.h"
#include "engine/input.h"
#include "engine/world.h"
#include "gameplay/field_builder.h"
#include "gameplay/game_manager.h"
#include "gameplay/run_score.h"
#include "gameplay/setup_config.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "sim/run_tally.h"

namespace ringshot::sim {

struct RunSim::Impl {
  explicit Impl(const SetupConfig& c) : config(c), world(0) {}

  const SetupConfig& config;
  engine::World world;
  PlayValues* globals = nullptr;
  UIManager* ui = nullptr;
  RunScore* score = nullptr;
  Timer* timer = nullptr;
  PlayField field;
  RunParts parts;
  RunTally tally;
  std::optional<RunOutcome> ended;
  std::uint8_t context = 0;  // the frame being played
  bool played = false;
  bool busy = false;                    // another field lives on this thread
  int holdKey = 0;                      // the key the file's holds of game time go under
  std::int32_t endMin = 0, endSec = 0;  // the run timer as the run ended
};

RunSim::RunSim(const SetupConfig& config) : m(std::make_unique<Impl>(config)) {
  // The field's controllers are one to a thread: with another field here (a game, or a second
  // RunSim) this one is not built, and plays nothing.
  if (GameManager::Instance || UIManager::uimanager || RunScore::Instance) {
    m->busy = true;
    return;
  }
  engine::World& w = m->world;
  // The same parts, made in the same order, as the game makes them: the game-wide values, the
  // managers the screens would carry, the run timer, then the field. The values and the score
  // are the field's own: no player record here, so nothing is written to a store or a wallet.
  m->globals = &FieldBuilder::BuildPlayValues(w, config);
  m->ui = &w.CreateObject("UIManager").AddComponent<UIManager>();
  m->score = &w.CreateObject("ScoreManager").AddComponent<RunScore>();
  engine::GameObject& timerObject = w.CreateObject("Timer");
  m->timer = &timerObject.AddComponent<Timer>();
  m->ui->Timer = &timerObject;
  FieldBuilder::Configure(*m->ui, config);
  FieldBuilder::Configure(*m->score, config);
  m->field = FieldBuilder::Build(w, config, m->ui, m->score);
  m->parts = RunParts{&w, m->field.gameManager, m->ui, m->score, m->field.player, m->field.camera};

  Impl* impl = m.get();
  if (GameManager* gm = m->field.gameManager) {
    gm->pointerOnButton = [impl] { return (impl->context & kOnButton) != 0; };
    gm->pressTaken = [impl] { return (impl->context & kPressTaken) != 0; };
    gm->onRunEnd = [impl](bool over) {
      if (impl->ended) return;
      impl->ended = impl->tally.End(impl->parts, over);
      impl->endMin = impl->timer->Min();
      impl->endSec = impl->timer->Sec();
    };
  }
  // The menu's first frame: the field starts and lays out its menu circles.
  w.Tick(engine::Clock::kFrame);
}

RunSim::~RunSim() {
  if (m->field.gameManager) m->field.gameManager->onRunEnd = nullptr;
}

std::uint64_t RunSim::DataDigest() const { return m->busy ? 0 : PlayDataDigest(m->config); }

RunVerdict RunSim::Play(const RunFile& run, const RunLimits& limits) {
  RunVerdict v;
  auto unusable = [&](const std::string& why) {
    v.status = RunVerdict::Status::Unusable;
    v.why = why;
    return v;
  };
  if (m->busy) return unusable("another play field is running on this thread");
  if (m->played) return unusable("this field has played a run already");
  m->played = true;
  GameManager* gm = m->field.gameManager;
  if (!gm) return unusable("this game has no play field");
  if (run.simulation != RunFile::kSimulation)
    return unusable("the run was recorded by a game with other rules (simulation " +
                    std::to_string(run.simulation) + "; this game has " +
                    std::to_string(RunFile::kSimulation) + ")");
  if (run.dataDigest != DataDigest())
    return unusable("the run was recorded with other game data (data " + Hex64(run.dataDigest) +
                    "; this game's is " + Hex64(DataDigest()) + ")");
  const auto& balls = m->config.balls;
  if (std::find(balls.begin(), balls.end(), run.ball) == balls.end())
    return unusable("the run's ball '" + run.ball + "' is not one of this game's");
  if (run.outcome.frames > limits.maxFrames)
    return unusable("the run is longer than " + std::to_string(limits.maxFrames / 30) +
                    " s of play");
  if (run.outcome.frames == 0) return unusable("the run has no frames");

  engine::World& w = m->world;
  m->globals->currentBottle = run.ball;
  if (run.mode == "FastShotRoad")
    m->ui->FastShot();
  else
    m->ui->EndlessRoad();
  m->tally.Begin();
  gm->BeginRun(run.seed);

  std::size_t inputCursor = 0, contextCursor = 0;
  engine::Clock& clock = w.clock();
  for (std::uint64_t f = 0; f < run.outcome.frames && !m->ended; ++f) {
    m->context = run.ContextAt(f, contextCursor);
    bool still = (m->context & kStill) != 0;
    m->tally.BeforeFrame(m->parts, !still);
    w.input().ReplacePending(run.InputAt(f, inputCursor));
    // What the screens had made of this frame when it was recorded.
    m->ui->gameState = (m->context & kPaused) ? GameState::PAUSED : GameState::PLAYING;
    if (m->context & kTimeHeld)
      clock.Hold(&m->holdKey);
    else
      clock.Release(&m->holdKey);
    clock.timeScale = still ? 0 : 1;
    gm->pointerSeen = {};
    if (f + 1 == run.outcome.frames && !run.outcome.over) {
      gm->EndRun(false);  // the player left play here (the pause screen's menu or restart)
      break;
    }
    w.Tick(engine::Clock::kFrame);
  }
  if (!m->ended) {
    v.status = RunVerdict::Status::NotReproduced;
    v.why =
        "the replayed run did not end within its " + std::to_string(run.outcome.frames) + " frames";
    return v;
  }
  v.ended = true;
  v.replayed = *m->ended;
  v.status = v.replayed == run.outcome ? RunVerdict::Status::Reproduced
                                       : RunVerdict::Status::NotReproduced;
  if (!v.Reproduced()) v.why = "the run does not reproduce";
  return v;
}

RunStatistic RunSim::Statistic() const {
  RunStatistic s;
  std::int64_t score = m->ended ? m->ended->score : 0;
  if (m->busy) return s;
  if (m->ui->gameType == GameType::FastShotRoad) {
    // As the game posts it: the score and the timer's minutes and seconds, summed, negated.
    std::int64_t total = score + 60 * static_cast<std::int64_t>(m->endMin) + m->endSec;
    total = std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max());
    s.name = "FastShot";
    s.value = static_cast<std::int32_t>(-total);
  } else {
    s.name = "Trophies";
    s.value = static_cast<std::int32_t>(
        std::min<std::int64_t>(score, std::numeric_limits<std::int32_t>::max()));
  }
  return s;
}

RunVerdict VerifyRun(const SetupConfig& config, const RunFile& run, const RunLimits& limits,
                     RunStatistic* statistic) {
  RunSim sim(config);
  RunVerdict v = sim.Play(run, limits);
  if (statistic) *statistic = sim.Statistic();
  return v;
}

}  // namespace ringshot::sim
