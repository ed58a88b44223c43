// The headless runner's script language: any line is a command whose numbers are in range, or
// is refused with a reason.
//
// Calls: ringshot::app::ParseScriptLine (app/headless_script.h).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/headless_script.h"

using namespace ringshot::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (std::getline(script, line)) {
    std::string error;
    auto command = ParseScriptLine(line, &error);
    if (command && !error.empty()) std::abort();
    if (!command) continue;
    if (command->frames < 0 || command->frames > kMaxScriptFrames) std::abort();
    if (!std::isfinite(command->x) || !std::isfinite(command->y) ||
        !std::isfinite(command->notches))
      std::abort();
  }
  return 0;
}
