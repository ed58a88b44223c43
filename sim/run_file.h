#pragma once
// A recorded run: what it started from (seed, mode, ball, the game data's digest), the pointer
// and keys by frame where they changed, and how it ended. A small text file, one item per line,
// closed by a checksum line:
//
//   ringshot-run 2            format version
//   sim 2                     simulation version (a change of the rules bumps it)
//   game 0.1.0                the build that recorded it (for people; not checked)
//   data 89abcdef01234567     digest of the game data that shapes play
//   seed 1234                 the run's seed: the field is laid out from it alone
//   mode EndlessRoad          or FastShotRoad
//   ball Balls01              the ball played (its bullets differ)
//   end over                  over (the game ended it) or left (the player left play)
//   score 12 / coins 20 / pickups 2 / time 45533 (ms of game time) / frames 1366
//   state 0123456789abcdef    digest of the score, ball and camera every frame, and of the
//                             whole field as the run ended
//   inputs 3                  then one line per frame where the input changed:
//   0 270 480 0               frame x y flags [keys]  (flags: 1 held, 2 pressed, 4 released;
//                             and what the screens made of the frame, so the field replays
//                             without them: 8 game time stood still as the frame began, 16 the
//                             run was paused, 32 game time was held, 64 the pointer was on a
//                             button, 128 the screens took the press)
//   check fedcba9876543210    FNV-1a 64 of every byte before this line
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/input.h"

namespace ringshot::sim {

struct RunOutcome {
  bool over = false;  // the game ended it (false: left for the menu or a restart)
  std::int32_t score = 0;
  std::int64_t coins = 0;
  std::int32_t pickups = 0;
  std::int64_t timeMs = 0;
  std::uint64_t frames = 0;
  std::uint64_t state = 0;
  bool operator==(const RunOutcome&) const = default;
};

// What the screens made of a frame, as the field saw it.
enum RunContext : std::uint8_t {
  kStill = 8,        // game time did not run as the frame began (scale 0)
  kPaused = 16,      // the run stood paused (the pause screen or settings up)
  kTimeHeld = 32,    // game time was held (by those, an ad or a question)
  kOnButton = 64,    // the field found the pointer on a button
  kPressTaken = 128  // the field found the press taken by the screens
};

struct RunInput {
  std::uint64_t frame = 0;
  engine::InputFrame input;
  std::uint8_t context = 0;  // RunContext bits
  bool SameAs(const RunInput& o) const { return input == o.input && context == o.context; }
};

struct RunFile {
  static constexpr int kFormat = 2;
  static constexpr int kSimulation = 2;
  // About an hour of play: longer files are refused rather than read.
  static constexpr std::uint64_t kMaxFrames = 30ull * 60 * 60;
  static constexpr std::size_t kMaxBytes = 8u << 20;

  int simulation = kSimulation;
  std::string game;
  std::uint64_t dataDigest = 0;
  std::uint64_t seed = 0;
  std::string mode = "EndlessRoad";
  std::string ball = "Balls01";
  RunOutcome outcome;
  std::vector<RunInput> inputs;  // strictly increasing frames, each < outcome.frames

  std::string Serialize() const;
  // nullopt with *error a sentence for the player when the text is not a whole run file.
  static std::optional<RunFile> Parse(const std::string& text, std::string* error);
  static std::optional<RunFile> Load(const std::string& path, std::string* error);

  // The input of frame `frame` (the last change at or before it), and its context.
  engine::InputFrame InputAt(std::uint64_t frame, std::size_t& cursor) const;
  std::uint8_t ContextAt(std::uint64_t frame, std::size_t& cursor) const;
};

std::uint64_t Fnv1a64(const void* data, std::size_t size,
                      std::uint64_t hash = 0xcbf29ce484222325ull);
std::string Hex64(std::uint64_t v);

}  // namespace ringshot::sim
