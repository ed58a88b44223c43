// The desktop window: SDL events in, the world ticked with real time, the draw list out.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/clock.h"
#include "engine/sdl/draw_renderer.h"
#include "engine/sdl/frame_damage.h"
#include "engine/sdl/letterbox.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/sdl/still_layer.h"
#include "engine/world.h"

namespace ringshot::engine::sdl {
namespace {

constexpr double kMaxFrame = 0.1;

// On Linux desktops a display is announced by the environment; an explicit SDL_VIDEODRIVER is the
// user's choice and is left to SDL to accept or refuse.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool DisplayAnnounced(std::string* why) {
#if defined(__linux__) || defined(__FreeBSD__)
  if (EnvSet("SDL_VIDEODRIVER") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY")) return true;
  if (why) *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return false;
#else
  (void)why;
  return true;
#endif
}

// Starts SDL's video on a real display. When none answers, SDL quietly falls back to its
// offscreen driver and the game would run with no window: that counts as no display here.
bool StartVideo(Uint32 flags, std::string* why) {
  if (!DisplayAnnounced(why)) return false;
  bool chosen = EnvSet("SDL_VIDEODRIVER");
#if defined(__linux__) || defined(__FreeBSD__)
  // Only X11 is announced: ask for it alone, so no Wayland client complains on the way.
  if (!chosen && !EnvSet("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  else
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
#endif
  auto unreachable = [&](const std::string& detail) {
    if (!why) return;
    std::string where;
    if (EnvSet("DISPLAY")) where += std::string("DISPLAY=") + std::getenv("DISPLAY");
    if (EnvSet("WAYLAND_DISPLAY"))
      where += (where.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") +
               std::getenv("WAYLAND_DISPLAY");
    *why = where.empty() ? detail : "no display answers at " + where + ": " + detail;
  };
  if (SDL_InitSubSystem(flags) != 0) {
    unreachable(SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  std::string name = driver ? driver : "";
  if (!chosen && (name == "offscreen" || name == "dummy")) {
    SDL_QuitSubSystem(flags);
    unreachable("SDL found only its " + name + " driver");
    return false;
  }
  return true;
}

int NoDisplay(const std::string& why) {
  std::fprintf(stderr,
               "ringshot: no display available (%s); run with --headless to play without a "
               "window\n",
               why.c_str());
  return 1;
}

// Starting size: the requested portrait size, shrunk to fit the desktop with its aspect kept.
void FitToDesktop(int& width, int& height) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  float room = std::min(usable.w * 0.95f / width, usable.h * 0.92f / height);
  if (room < 1) {
    width = std::max(1, static_cast<int>(width * room));
    height = std::max(1, static_cast<int>(height * room));
  }
}

class EventPump {
 public:
  EventPump(SDL_Window* window, World& world) : m_window(window), m_world(world) {}

  void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e);
  }

  // The window's contents were lost or resized since the last frame was presented.
  bool TakeRedraw() { return std::exchange(m_redraw, false); }

 private:
  Vec2 ToReference(float x, float y) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return ComputeLetterbox(static_cast<float>(w), static_cast<float>(h)).ToReference({x, y});
  }
  Vec2 FingerToReference(const SDL_TouchFingerEvent& f) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return ToReference(f.x * static_cast<float>(w), f.y * static_cast<float>(h));
  }

  void Handle(const SDL_Event& e) {
    Input& input = m_world.input();
    switch (e.type) {
      case SDL_QUIT: m_world.quitRequested = true; break;
      case SDL_MOUSEBUTTONDOWN:
        // Touches arrive as finger events; SDL's mouse copies of them would count twice.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        m_mouseHeld = true;
        input.FeedPointerDown(
            ToReference(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
            !m_mouseHeld)
          break;
        m_mouseHeld = false;
        input.FeedPointerUp(
            ToReference(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || m_finger) break;
        input.FeedPointerMove(
            ToReference(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        input.FeedWheel(static_cast<float>(
            e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y));
        break;
      case SDL_FINGERDOWN:
        if (m_finger) break;  // one-touch game: the first finger is the pointer
        m_finger = true;
        m_fingerId = e.tfinger.fingerId;
        input.FeedPointerDown(FingerToReference(e.tfinger));
        break;
      case SDL_FINGERMOTION:
        if (m_finger && e.tfinger.fingerId == m_fingerId)
          input.FeedPointerMove(FingerToReference(e.tfinger));
        break;
      case SDL_FINGERUP:
        if (!m_finger || e.tfinger.fingerId != m_fingerId) break;
        m_finger = false;
        input.FeedPointerUp(FingerToReference(e.tfinger));
        break;
      case SDL_KEYDOWN:
        if (e.key.repeat) break;
        if (e.key.keysym.sym == SDLK_SPACE) input.FeedKeyDown("space");
        if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK)
          input.FeedKeyDown("escape");
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
          input.FeedKeyDown("enter");
        if (e.key.keysym.sym == SDLK_BACKSPACE) input.FeedKeyDown("backspace");
        break;
      case SDL_TEXTINPUT: input.FeedText(e.text.text); break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET: m_redraw = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_RESTORED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          m_redraw = true;
        // A release outside the window never arrives; let go when the pointer leaves.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && m_mouseHeld) {
          m_mouseHeld = false;
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          input.FeedPointerUp(ToReference(static_cast<float>(x), static_cast<float>(y)));
        }
        break;
      default: break;
    }
  }

  SDL_Window* m_window;
  World& m_world;
  bool m_mouseHeld = false;
  bool m_redraw = true;
  bool m_finger = false;
  SDL_FingerID m_fingerId = 0;
};

// Sleeps to the next frame's deadline. Deadlines follow one another by whole periods, so the
// rate holds however long each sleep overshoots; a loop that fell behind starts again from now.
class FramePacer {
 public:
  void Wait(int targetFrameRate) {
    using Clock = std::chrono::steady_clock;
    int fps = std::clamp(targetFrameRate > 0 ? targetFrameRate : 30, 1, 1000);
    auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    Clock::time_point now = Clock::now();
    if (!m_started || now > m_deadline + period) m_deadline = now;
    m_started = true;
    m_deadline += period;
    std::this_thread::sleep_until(m_deadline);
  }

 private:
  bool m_started = false;
  std::chrono::steady_clock::time_point m_deadline{};
};

// Mesa's software rasterisers (as under Xvfb or a remote session) spread each frame over a
// thread per core; SDL's own software renderer draws the same frame on one thread for a fraction
// of the CPU. A real GPU keeps the accelerated renderer.
bool SoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = getString(kGlRenderer);
  if (!name) return false;
  std::string text(reinterpret_cast<const char*>(name));
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader"})
    if (text.find(soft) != std::string::npos) return true;
  return false;
}

SDL_Renderer* CreateRenderer(SDL_Window* window) {
  // Our own pacer keeps the frame rate, so no vsync: it would fight the pacer on odd refresh rates.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  // A renderer the user named (SDL_RENDER_DRIVER) is kept as it is.
  if (renderer && !EnvSet("SDL_RENDER_DRIVER") && SoftwareOpenGl(renderer)) {
    SDL_DestroyRenderer(renderer);
    // SDL would otherwise hand the software frames to that same rasteriser to show.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer;
}

}  // namespace

bool DisplayAvailable(std::string* why) {
  if (!StartVideo(SDL_INIT_VIDEO, why)) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

int RunWindow(World& world, const WindowOptions& options, std::function<void()> beforeTick) {
  std::string why;
  if (!StartVideo(SDL_INIT_VIDEO | SDL_INIT_EVENTS, &why)) return NoDisplay(why);

  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  int width = std::max(options.width, 1), height = std::max(options.height, 1);
  FitToDesktop(width, height);
  SDL_Window* window =
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                       height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    std::string reason = std::string("cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return NoDisplay(reason);
  }
  SDL_SetWindowMinimumSize(window, 135, 240);
  SDL_Renderer* renderer = CreateRenderer(window);
  if (!renderer) {
    std::fprintf(stderr, "ringshot: cannot draw into the window (%s)\n", SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return 1;
  }

  {
    DrawRenderer draw(renderer);
    if (std::string fontWhy; !draw.TextReady(&fontWhy))
      std::fprintf(stderr, "ringshot: text will not show (%s)\n", fontWhy.c_str());
    EventPump events(window, world);
    FramePacer pacer;
    // The frame on the window now; a frame that shows the same is neither drawn nor presented.
    DrawList list, presented, within;
    int presentedWidth = -1, presentedHeight = -1;
    // A GPU's back buffer holds nothing to build on after a present; SDL's software renderer
    // draws straight into the window's pixels, which stay as they were.
    SDL_RendererInfo info{};
    bool keepsOutput =
        SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    draw.SetOpaqueUnblended(keepsOutput);
    // What stands still, kept in a texture of the window surface's own format (the software
    // renderer draws into that surface).
    SDL_Surface* surface = keepsOutput ? SDL_GetWindowSurface(window) : nullptr;
    StillLayer still(renderer, draw,
                     surface ? surface->format->format : SDL_GetWindowPixelFormat(window));
    TextWidth widest = [&draw](const std::string& text, int size, bool bold) {
      return draw.WidestLine(text, size, bold);
    };
    Uint64 freq = SDL_GetPerformanceFrequency();
    Uint64 last = 0;
    while (!world.quitRequested) {
      events.Pump();
      if (world.quitRequested) break;
      Uint64 now = SDL_GetPerformanceCounter();
      double delta =
          last == 0
              ? Clock::kFrame
              : std::min(static_cast<double>(now - last) / static_cast<double>(freq), kMaxFrame);
      last = now;
      // The game steps in whole 1/30 s steps whatever the display's pace.
      world.Advance(delta, beforeTick);
      world.BuildDrawList(list);
      int outputWidth = 0, outputHeight = 0;
      SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
      bool lost = events.TakeRedraw();
      bool whole =
          lost || !keepsOutput || outputWidth != presentedWidth || outputHeight != presentedHeight;
      if (keepsOutput) still.Track(presented, list);
      if (lost) still.Forget();
      if (whole || !(list == presented)) {
        if (whole) {
          draw.Draw(list, outputWidth, outputHeight);
        } else {
          // The software renderer's output holds the last frame: only what changed is drawn,
          // over a copy of what stands still where it can.
          std::vector<SDL_Rect> areas =
              ChangedAreas(presented, list, outputWidth, outputHeight, widest);
          if (!still.DrawAreas(list, outputWidth, outputHeight, areas, widest))
            for (const SDL_Rect& area : areas) {
              ItemsWithin(list, area, outputWidth, outputHeight, widest, within);
              draw.DrawAreas(within, outputWidth, outputHeight, {area});
            }
        }
        SDL_RenderPresent(renderer);
        std::swap(list, presented);
        presentedWidth = outputWidth;
        presentedHeight = outputHeight;
      }
      pacer.Wait(world.targetFrameRate);
    }
  }

  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  return 0;
}

}  // namespace ringshot::engine::sdl
