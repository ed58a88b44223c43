#pragma once
// The browser backend: the page's canvas in place of the desktop window. Only engine/web,
// platform/web and app/web include emscripten's headers.
#include <functional>

#include "engine/math.h"

namespace ringshot::engine {
class World;
}

namespace ringshot::engine::web {

// Hands the world to the page's frame loop (requestAnimationFrame) and returns at once: every
// animation frame feeds the page's input into world.input(), ticks the world with measured time
// (first frame 1/30 s, each frame clamped to 0.1 s), and draws. beforeTick runs before every Tick.
// The loop stops when world.quitRequested, then runs onQuit.
void RunPage(World& world, std::function<void()> beforeTick, std::function<void()> onQuit = {});

// A point of the 540 x 960 reference screen in the canvas' CSS pixels (where a tap lands on it).
Vec2 ReferenceToCss(Vec2 reference);

// Milliseconds the last frame's tick and draw took (the page's frame-time probe reads it).
double LastFrameMilliseconds();

// The last animation frame's work in its parts, in milliseconds: the game's steps (none, one or
// more), building the draw list, and handing it to the page's drawer. frames counts them all.
struct FrameParts {
  double stepMs = 0;
  double listMs = 0;
  double submitMs = 0;
  double totalMs = 0;
  double frames = 0;
};
const FrameParts* LastFrameParts();

}  // namespace ringshot::engine::web
