#pragma once
// Playing a recorded run back: `ringshot --replay FILE` (in the window or headless) and
// `ringshot replay verify FILE` (re-simulated without drawing).
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sim/run_file.h"

namespace ringshot::app {

using sim::RunFile;
using sim::RunOutcome;

class GameHost;

// Exit statuses of both commands.
constexpr int kReproduced = 0;
constexpr int kNotReproduced = 1;
constexpr int kUnusableRun = 2;

// Headless: brings a fresh game to its menu (answering the consent question), plays the run
// back and returns how it ended; nullopt with *error when the run could not be played (the game
// did not load, the file needs other data) or never ended within its recorded frames.
std::optional<RunOutcome> ReplayHeadless(GameHost& host, const RunFile& run, std::string* error);

// Frames of a fresh headless game until its menu is up; false if it never came.
bool BringToMenu(GameHost& host, int limitFrames = 1800);

// `ringshot replay verify FILE`: prints whether the run reproduces; kReproduced,
// kNotReproduced, or kUnusableRun for a file that is no run or one this game cannot play.
// The field alone re-plays it (sim/run_sim.h), as a server does.
int VerifyRunFile(const std::string& path, std::ostream& out, std::ostream& err);
// Several files, each on its own line; the status of the worst (unusable, then not reproduced).
int VerifyRunFiles(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err);

// `ringshot --replay FILE`: plays it back, in the window unless headless, and prints how it ended.
int ReplayRunFile(const std::string& path, bool headless, std::ostream& out, std::ostream& err);

// "score 12, coins 20 (2 pickups), time 45.533 s, 1366 frames, game over"
std::string DescribeOutcome(const RunOutcome& o);

}  // namespace ringshot::app
