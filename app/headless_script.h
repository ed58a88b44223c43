#pragma once
// The headless runner's script language, read one line at a time: one command per line, '#'
// starts a comment. Reading a line needs no game, so every check of a command's words is made
// here, before the command runs.
#include <optional>
#include <string>

namespace ringshot::app {

struct ScriptCommand {
  enum class Kind {
    Frames,
    Press,
    Move,
    Tap,
    Wheel,
    Release,
    Click,
    Key,
    Type,
    Autoplay,
    Dump,
    Screenshot
  };
  Kind kind = Kind::Dump;
  long frames = 0;     // frames, seconds, autoplay: whole frames of 1/30 s
  float x = 0, y = 0;  // press, move, tap
  float notches = 0;   // wheel
  std::string text;    // click: the button; key: its name; type: the text; screenshot: the file
};

// The most frames one command may run (a little over a year of play at 30 frames a second).
inline constexpr long kMaxScriptFrames = 1'000'000'000;

// The command on `line`; nothing for a blank or comment-only line. A line that is not a command
// leaves nothing and says why in *error (error is never null).
std::optional<ScriptCommand> ParseScriptLine(std::string line, std::string* error);

}  // namespace ringshot::app
