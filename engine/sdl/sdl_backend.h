#pragma once
// The SDL2 backends: the desktop window and the offscreen screenshot renderer.
// Only engine/sdl and platform/sdl include SDL headers.
#include <functional>
#include <string>

namespace ringshot::engine {
class World;
}

namespace ringshot::engine::sdl {

struct WindowOptions {
  std::string title = "ringshot";
  int width = 540;  // initial window size; the 540 x 960 reference is letterboxed into it
  int height = 960;
};

// True when a video display can be opened.
bool DisplayAvailable(std::string* why = nullptr);

// Runs the window until it is closed or world.quitRequested: feeds SDL input into world.input(),
// ticks the world with measured time (first frame 1/30 s, each frame clamped to 0.1 s), draws,
// and paces to world.targetFrameRate. beforeTick runs before every Tick. Returns an exit status;
// with no display it prints one line that points to --headless and returns 1.
int RunWindow(World& world, const WindowOptions& options, std::function<void()> beforeTick = {});

// Renders the world's current frame offscreen (SDL software renderer) into a 540 x 960 PNG.
bool SaveScreenshot(World& world, const std::string& path, std::string* error = nullptr);

}  // namespace ringshot::engine::sdl
