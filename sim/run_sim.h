#pragma once
// A recorded run played again on the play field alone: no screens, no window, no services. The
// screens' part in each frame (paused, game time held, a press on a button) comes from the run
// file, so the field moves exactly as it moved under the screens that recorded it.
//
//   sim::RunVerdict v = sim::VerifyRun(config, run);   // one field, built and gone
//
// One field lives on a thread at a time (the field's controllers register themselves per
// thread): a RunSim made where another field lives (the game's, another RunSim) plays nothing
// and says so. Any number of threads may verify at once.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/run_file.h"

namespace ringshot {
struct SetupConfig;
}

namespace ringshot::sim {

struct RunVerdict {
  enum class Status {
    Reproduced,     // the field ended the run exactly as the file says
    NotReproduced,  // it played, and ended otherwise (or never)
    Unusable,       // it cannot be played here: other rules, other game data, an unknown ball
  };
  Status status = Status::Unusable;
  RunOutcome replayed;  // how the field ended it (when it did)
  bool ended = false;
  std::string why;  // a sentence for the player when not reproduced
  bool Reproduced() const { return status == Status::Reproduced; }
};

struct RunLimits {
  std::uint64_t maxFrames = RunFile::kMaxFrames;  // longer runs are refused unplayed
};

// What a reproduced run posts: its statistic's name ("Trophies" for the endless road, "FastShot"
// for the timed one) and value, as the game computes them from the run's end.
struct RunStatistic {
  std::string name;
  std::int32_t value = 0;
};

class RunSim {
 public:
  explicit RunSim(const SetupConfig& config);
  ~RunSim();
  RunSim(const RunSim&) = delete;
  RunSim& operator=(const RunSim&) = delete;

  // The digest of the game data this field plays with (a run recorded with other data is refused).
  std::uint64_t DataDigest() const;
  // Plays the run from its seed; once per RunSim.
  RunVerdict Play(const RunFile& run, const RunLimits& limits = {});
  // After Play: the statistic the run's end posts.
  RunStatistic Statistic() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

RunVerdict VerifyRun(const SetupConfig& config, const RunFile& run, const RunLimits& limits = {},
                     RunStatistic* statistic = nullptr);

}  // namespace ringshot::sim
