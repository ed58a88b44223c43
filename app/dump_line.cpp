/*
 * Puts the world's clock and object count in first, then merges the host's own dump over them, so
 * a game field with the same name replaces the earlier value.
 */
#include "app/dump_line.h"

#include "app/game_host.h"
#include "engine/world.h"

namespace ringshot::app {

nlohmann::json DumpLine(GameHost& host, bool closed) {
  const engine::World& world = host.world();
  const auto& clock = world.clock();
  nlohmann::json j;
  j["frame"] = clock.frameCount;
  j["time"] = clock.time;
  j["unscaledTime"] = clock.unscaledTime;
  j["timeScale"] = clock.timeScale;
  j["objects"] = world.ObjectCount();
  nlohmann::json game = host.Dump();
  if (game.is_object()) j.update(game);
  if (closed) j["closed"] = true;
  return j;
}

}  // namespace ringshot::app
