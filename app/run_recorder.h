#pragma once
// Records every run the player plays (its seed and its input frame by frame) to the data
// directory's runs/ folder, and plays a recorded run back through the same frames.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/run_file.h"
#include "sim/run_tally.h"

namespace ringshot {
class GameManager;
class UIManager;
class ScoreManager;
namespace engine {
class World;
class GameObject;
}  // namespace engine
}  // namespace ringshot

namespace ringshot::app {

using sim::Fnv1a64;
using sim::Hex64;
using sim::RunFile;
using sim::RunInput;
using sim::RunOutcome;

class RunRecorder {
 public:
  using Parts = sim::RunParts;
  static constexpr std::size_t kKeptRuns = 50;

  // runsDir empty: nothing is written. nextSeed gives each new run its seed.
  RunRecorder(const Parts& parts, std::function<std::uint64_t()> dataDigest,
              std::string gameVersion, std::filesystem::path runsDir,
              std::function<std::uint64_t()> nextSeed);
  ~RunRecorder();

  // Before each frame, in this order: a run asked for is laid out from its seed; then (after the
  // built-in player has fed its input) the frame's input is recorded, or replaced by the file's.
  void BeginPending();
  void CaptureInput();
  // In each frame right after the screens' pointer pass: what they made of it (paused, game
  // time held) goes with the frame's input.
  void AfterPointerPass();

  // The next run plays this file back: its seed, its input; nothing is recorded.
  void Play(RunFile file);
  bool Playing() const { return m_playback.has_value(); }
  // How the played-back run ended, once it has.
  const std::optional<RunOutcome>& PlayedOutcome() const { return m_playedOutcome; }
  // Hears every run recorded, whole, as it ends.
  std::function<void(const RunFile&)> onRecorded;
  // Runs once when the played-back run has ended (the recorder then records again).
  std::function<void()> onPlaybackEnd;
  // The frames the played-back run has run so far.
  std::uint64_t PlayedFrames() const { return m_frames; }

  // The last run recorded (whole, as written), for tests and the bench.
  const std::optional<RunFile>& LastRun() const { return m_last; }
  const std::filesystem::path& LastPath() const { return m_lastPath; }

  // With tracing on, the field's digest before each frame of a run (for finding where a replay
  // parts from its recording).
  bool traceDigests = false;
  const std::vector<std::uint64_t>& Trace() const { return m_trace; }

  // The digest of the field as it stands: score, coins, timer, ball, camera, circles, bullets.
  std::uint64_t StateDigest() const;
  // Score, ball and camera only: cheap enough to fold in every frame.
  std::uint64_t MotionDigest() const;

 private:
  void Started();
  void Ended(bool over);
  void Keep(const RunFile& run);
  // The last frame's input and context, complete once its Update has run.
  void CommitFrame();

  Parts m_parts;
  std::function<std::uint64_t()> m_dataDigest;
  std::string m_gameVersion;
  std::filesystem::path m_runsDir;
  std::function<std::uint64_t()> m_nextSeed;

  bool m_live = false;
  RunFile m_current;
  std::uint64_t m_frames = 0;
  sim::RunTally m_tally;
  RunInput m_pending;  // this frame's, until its Update has run
  bool m_havePending = false;
  RunInput m_lastInput;
  bool m_haveLastInput = false;

  std::optional<RunFile> m_playback;
  std::size_t m_cursor = 0;
  std::optional<RunOutcome> m_playedOutcome;
  std::optional<RunFile> m_last;
  std::filesystem::path m_lastPath;
  std::uint64_t m_sequence = 0;
  std::vector<std::uint64_t> m_trace;
};

}  // namespace ringshot::app
