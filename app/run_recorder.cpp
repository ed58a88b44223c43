#include "app/run_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "economy/global_values.h"
#include "engine/log.h"
#include "engine/world.h"
#include "gameplay/game_manager.h"
#include "gameplay/obstacle.h"
#include "gameplay/score_manager.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "platform/atomic_file.h"

namespace ringshot::app {

namespace {

struct Digest {
  std::uint64_t h = 0xcbf29ce484222325ull;
  template <class T>
  void Add(T v) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    h = Fnv1a64(bytes, sizeof(T), h);
  }
  void Add(engine::Vec3 v) {
    Add(v.x);
    Add(v.y);
  }
};

}  // namespace

RunRecorder::RunRecorder(const Parts& parts, std::function<std::uint64_t()> dataDigest, std::string gameVersion,
                         std::filesystem::path runsDir, std::function<std::uint64_t()> nextSeed)
    : m_parts(parts),
      m_dataDigest(std::move(dataDigest)),
      m_gameVersion(std::move(gameVersion)),
      m_runsDir(std::move(runsDir)),
      m_nextSeed(std::move(nextSeed)) {
  if (m_parts.game) {
    m_parts.game->onRunStart = [this] { Started(); };
    m_parts.game->onRunEnd = [this](bool over) { Ended(over); };
  }
}

RunRecorder::~RunRecorder() {
  if (m_parts.game) {
    m_parts.game->onRunStart = nullptr;
    m_parts.game->onRunEnd = nullptr;
  }
}

void RunRecorder::Play(RunFile file) {
  m_playback = std::move(file);
  m_cursor = 0;
  m_playedOutcome.reset();
}

void RunRecorder::BeginPending() {
  if (!m_parts.game || !m_parts.game->RunStartPending()) return;
  // An ad that opened with the mode (the window's interstitial) holds game time: the run begins
  // once it has closed, so a run played with ads replays the same without them.
  if (m_parts.world && m_parts.world->clock().Held()) return;
  std::uint64_t seed = m_playback ? m_playback->seed : (m_nextSeed ? m_nextSeed() : 0);
  m_parts.game->BeginRun(seed);
  m_current.seed = seed;
}

void RunRecorder::Started() {
  m_live = true;
  m_frames = 0;
  m_playedFrames = 0;
  m_haveLastInput = false;
  m_cursor = 0;
  m_trace.clear();
  m_running = 0xcbf29ce484222325ull;
  m_current = RunFile{};
  m_current.game = m_gameVersion;
  m_current.dataDigest = m_dataDigest ? m_dataDigest() : 0;
  m_current.mode = m_parts.ui ? GameTypeName(m_parts.ui->gameType) : "EndlessRoad";
  m_current.ball = GlobalValues::Instance && !GlobalValues::Instance->currentBottle.empty()
                       ? GlobalValues::Instance->currentBottle
                       : "Balls01";
}

void RunRecorder::CaptureInput() {
  if (!m_live || !m_parts.world) return;
  engine::Input& input = m_parts.world->input();
  // The outcome's digest folds in the field before every frame, so a run that parts from its
  // recording anywhere, and comes back, is still told apart.
  // Per frame the light part (score, ball, camera) only: the whole field is digested at the end.
  std::uint64_t now = MotionDigest();
  m_running = Fnv1a64(&now, sizeof now, m_running);
  if (traceDigests) m_trace.push_back(StateDigest());
  if (m_playback) {
    input.ReplacePending(m_playback->InputAt(m_frames, m_cursor));
  } else {
    engine::InputFrame frame = input.Pending();
    if (!m_haveLastInput || !(frame == m_lastInput)) {
      m_current.inputs.push_back(RunInput{m_frames, frame});
      m_lastInput = frame;
      m_haveLastInput = true;
    }
  }
  if (m_parts.world->clock().timeScale != 0) ++m_playedFrames;
  ++m_frames;
}

std::uint64_t RunRecorder::MotionDigest() const {
  Digest d;
  if (m_parts.score) {
    d.Add(m_parts.score->currentScore);
    d.Add(m_parts.score->coinPickups);
  }
  if (m_parts.ball) d.Add(m_parts.ball->Position());
  if (m_parts.camera) d.Add(m_parts.camera->Position());
  return d.h;
}

std::uint64_t RunRecorder::StateDigest() const {
  Digest d;
  if (m_parts.score) {
    d.Add(m_parts.score->currentScore);
    d.Add(m_parts.score->coinPickups);
    d.Add(m_parts.score->runCoins);
  }
  if (m_parts.ui && m_parts.ui->Timer)
    if (auto* timer = m_parts.ui->Timer->GetComponent<Timer>()) {
      d.Add(timer->Min());
      d.Add(timer->Sec());
    }
  if (m_parts.ball) d.Add(m_parts.ball->Position());
  if (m_parts.camera) d.Add(m_parts.camera->Position());
  if (m_parts.world) {
    for (engine::GameObject* circle : m_parts.world->FindObjectsWithTag("Obstacle")) {
      d.Add(circle->Position());
      d.Add(circle->Rotation());
      if (auto* o = circle->GetComponent<Obstacle>()) d.Add(o->Id());
    }
    for (engine::GameObject* bullet : m_parts.world->FindObjectsWithTag("Bullet")) d.Add(bullet->Position());
  }
  return d.h;
}

void RunRecorder::Ended(bool over) {
  if (!m_live) return;
  m_live = false;
  RunOutcome outcome;
  outcome.over = over;
  if (m_parts.score) {
    outcome.score = m_parts.score->currentScore;
    outcome.coins = m_parts.score->runCoins;
    outcome.pickups = m_parts.score->coinPickups;
  }
  outcome.frames = m_frames;
  outcome.timeMs = static_cast<std::int64_t>((m_playedFrames * 1000 + 15) / 30);
  std::uint64_t last = StateDigest();
  outcome.state = Fnv1a64(&last, sizeof last, m_running);
  if (m_playback) {
    m_playedOutcome = outcome;
    return;
  }
  m_current.outcome = outcome;
  m_last = m_current;
  Keep(m_current);
}

void RunRecorder::Keep(const RunFile& run) {
  if (m_runsDir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(m_runsDir, ec);
  if (ec) {
    engine::Log::Error("ringshot: cannot keep the run (" + m_runsDir.string() + ": " + ec.message() + ")");
    return;
  }
  // Names sort by when the run ended: the oldest go first when there are too many.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  char name[64];
  std::snprintf(name, sizeof name, "run-%015lld-%04llu.run", static_cast<long long>(ms),
                static_cast<unsigned long long>(m_sequence++ % 10000));
  std::string text = run.Serialize();
  std::string error;
  std::filesystem::path path = m_runsDir / name;
  if (!platform::WriteFileAtomically(path, text, 0600, &error)) {
    engine::Log::Error("ringshot: cannot keep the run: " + error);
    return;
  }
  m_lastPath = path;

  // The best run of each mode is kept beside them, whatever its age.
  std::filesystem::path best = m_runsDir / ("best-" + run.mode + ".run");
  std::string why;
  auto previous = RunFile::Load(best.string(), &why);
  if (!previous || run.outcome.score > previous->outcome.score)
    if (!platform::WriteFileAtomically(best, text, 0600, &error))
      engine::Log::Error("ringshot: cannot keep the best run: " + error);

  std::vector<std::filesystem::path> runs;
  for (const auto& entry : std::filesystem::directory_iterator(m_runsDir, ec)) {
    std::string file = entry.path().filename().string();
    if (file.rfind("run-", 0) == 0 && entry.path().extension() == ".run") runs.push_back(entry.path());
  }
  std::sort(runs.begin(), runs.end());
  for (std::size_t i = 0; i + kKeptRuns < runs.size(); ++i) std::filesystem::remove(runs[i], ec);
}

}  // namespace ringshot::app
