#pragma once
// The headless runner: exactly 1/30 s per frame, driven by a script, one command per line.
#include <iosfwd>
#include <string>

namespace ringshot::app {

class GameHost;

struct ScriptError {
  int line = 0;
  std::string message;
};

// Runs the script to its end. Returns 0, or 2 after writing "script:LINE: message" to err.
int RunScript(GameHost& host, std::istream& script, std::ostream& out, std::ostream& err);

}  // namespace ringshot::app
