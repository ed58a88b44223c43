#pragma once
// The game's state as one JSON object: the headless runner's `dump` line, and the page's
// window.ringshotDump().
#include <nlohmann/json.hpp>

namespace ringshot::app {

class GameHost;

// frame, time, unscaledTime, timeScale and objects, then the game's own fields; "closed": true
// when the game has closed itself.
nlohmann::json DumpLine(GameHost& host, bool closed = false);

}  // namespace ringshot::app
