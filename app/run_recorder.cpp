/*
 * Turns a game's run into a RunFile and feeds a stored one back in. BeginPending picks the seed
 * and starts the run, and the game's start hook resets the per-run state in Started. CaptureInput
 * opens one pending input per frame, AfterPointerPass adds context to it, and the next
 * CaptureInput or the run's end commits it. Ended then either reports a playback's outcome or
 * hands the recording to Keep and to onRecorded.
 */
#include "app/run_recorder.h"

#include <algorithm>
#include <chrono>
#include <utility>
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

RunRecorder::RunRecorder(const Parts& parts, std::function<std::uint64_t()> dataDigest,
                         std::string gameVersion, std::filesystem::path runsDir,
                         std::function<std::uint64_t()> nextSeed)
    : m_parts(parts),
      m_dataDigest(std::move(dataDigest)),
      m_gameVersion(std::move(gameVersion)),
      m_runsDir(std::move(runsDir)),
      m_nextSeed(std::move(nextSeed)) {
  // Both hooks capture this, so the destructor has to clear them while the game object still
  // exists.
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

// Only stores the file: its seed is used when BeginPending next starts a run. Any outcome left
// from an earlier playback is dropped here.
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
  // A playback's own seed wins over nextSeed; with neither, the run starts from seed 0.
  std::uint64_t seed = m_playback ? m_playback->seed : (m_nextSeed ? m_nextSeed() : 0);
  m_parts.game->BeginRun(seed);
  // Set after BeginRun because Started replaces m_current with an empty RunFile; a seed stored
  // earlier would be lost if the start hook fires inside that call.
  m_current.seed = seed;
}

void RunRecorder::Started() {
  m_live = true;
  m_frames = 0;
  m_tally.Begin();
  m_haveLastInput = false;
  m_havePending = false;
  m_cursor = 0;
  m_trace.clear();
  m_current = RunFile{};
  m_current.game = m_gameVersion;
  m_current.dataDigest = m_dataDigest ? m_dataDigest() : 0;
  m_current.mode = m_parts.ui ? GameTypeName(m_parts.ui->gameType) : "EndlessRoad";
  // A run played back (watched) is shown, never credited: its score and coins are not the player's.
  if (m_parts.score) m_parts.score->replaying = m_playback.has_value();
  m_current.ball = GlobalValues::Instance && !GlobalValues::Instance->currentBottle.empty()
                       ? GlobalValues::Instance->currentBottle
                       : "Balls01";
}

void RunRecorder::CaptureInput() {
  if (!m_live || !m_parts.world) return;
  // Closes the previous frame first: its button and press flags were known only after its Update
  // ran. From here on the pending slot belongs to the new frame.
  CommitFrame();
  engine::Input& input = m_parts.world->input();
  bool timeRuns = m_parts.world->clock().timeScale != 0;
  m_tally.BeforeFrame(m_parts, timeRuns);
  if (traceDigests) m_trace.push_back(StateDigest());
  if (m_playback) {
    input.ReplacePending(m_playback->InputAt(m_frames, m_cursor));
  } else {
    m_pending =
        RunInput{m_frames, input.Pending(), static_cast<std::uint8_t>(timeRuns ? 0 : sim::kStill)};
    m_havePending = true;
  }
  ++m_frames;
}

void RunRecorder::AfterPointerPass() {
  // Cleared before the early return, so the flags CommitFrame reads come from what happened after
  // this frame's pointer pass and not from an older one.
  if (m_parts.game) m_parts.game->pointerSeen = {};
  if (!m_live || !m_havePending) return;
  if (m_parts.ui && m_parts.ui->gameState == GameState::PAUSED) m_pending.context |= sim::kPaused;
  if (m_parts.world && m_parts.world->clock().Held()) m_pending.context |= sim::kTimeHeld;
}

void RunRecorder::CommitFrame() {
  if (!m_havePending) return;
  m_havePending = false;
  if (m_parts.game) {
    if (m_parts.game->pointerSeen.onButton) m_pending.context |= sim::kOnButton;
    if (m_parts.game->pointerSeen.pressTaken) m_pending.context |= sim::kPressTaken;
  }
  // A frame that SameAs matches to the last stored entry adds nothing. m_lastInput moves only on a
  // store, so the comparison is with the last entry in the file; m_haveLastInput makes the first
  // frame of a run store one.
  if (!m_haveLastInput || !m_pending.SameAs(m_lastInput)) {
    m_current.inputs.push_back(m_pending);
    m_lastInput = m_pending;
    m_haveLastInput = true;
  }
}

std::uint64_t RunRecorder::MotionDigest() const { return sim::MotionDigest(m_parts); }

std::uint64_t RunRecorder::StateDigest() const { return sim::StateDigest(m_parts); }

void RunRecorder::Ended(bool over) {
  if (!m_live) return;
  // The final frame has no later CaptureInput to commit it, so it goes in before m_current is
  // copied. In a playback nothing is pending and this does nothing.
  CommitFrame();
  m_live = false;
  RunOutcome outcome = m_tally.End(m_parts, over);
  if (m_playback) {
    m_playedOutcome = outcome;
    // The next run is the player's own again.
    m_playback.reset();
    // The callback is emptied before it is called and m_playback is already reset, so it can call
    // Play or set a new onPlaybackEnd without that being wiped afterwards.
    if (auto done = std::exchange(onPlaybackEnd, nullptr)) done();
    return;
  }
  m_current.outcome = outcome;
  m_last = m_current;
  Keep(m_current);
  if (onRecorded) onRecorded(m_current);
}

void RunRecorder::Keep(const RunFile& run) {
  if (m_runsDir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(m_runsDir, ec);
  if (ec) {
    engine::Log::Error("ringshot: cannot keep the run (" + m_runsDir.string() + ": " +
                       ec.message() + ")");
    return;
  }
  // Names sort by when the run ended: the oldest go first when there are too many.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  char name[64];
  // Zero padding makes text order equal time order, which the sort below relies on. The sequence
  // number tells apart runs ending in the same millisecond and wraps at 10000, so 10003 is written
  // as 0003.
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
  // A missing or unloadable best file is replaced. An equal score keeps the older run: 40 against
  // 40 writes nothing.
  auto previous = RunFile::Load(best.string(), &why);
  if (!previous || run.outcome.score > previous->outcome.score)
    if (!platform::WriteFileAtomically(best, text, 0600, &error))
      engine::Log::Error("ringshot: cannot keep the best run: " + error);

  std::vector<std::filesystem::path> runs;
  for (const auto& entry : std::filesystem::directory_iterator(m_runsDir, ec)) {
    std::string file = entry.path().filename().string();
    // The prefix keeps the best-run files out of the list, so pruning cannot remove them.
    if (file.rfind("run-", 0) == 0 && entry.path().extension() == ".run")
      runs.push_back(entry.path());
  }
  std::sort(runs.begin(), runs.end());
  // Adding on the left avoids the unsigned wrap that size minus kKeptRuns would give with fewer
  // than 50 files. With 52 files, indexes 0 and 1 go, the two oldest.
  for (std::size_t i = 0; i + kKeptRuns < runs.size(); ++i) std::filesystem::remove(runs[i], ec);
}

}  // namespace ringshot::app
