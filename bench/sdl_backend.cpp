// SDL backend benchmarks. goal_ratio = measured / goal, so 1 or less meets the goal.
//  - BM_DrawFrame: one busy game frame drawn with the software renderer at 540 x 960 (the
//    screenshot path, and the window's fallback). Goal: median <= 8 ms, a quarter of a frame.
//  - BM_AudioStart: opening sound on SDL's dummy device, synthesising every clip. Goal: 50 ms.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "engine/sdl/draw_renderer.h"
#include "gameplay/ball_looks.h"
#include "platform/audio_out.h"

using namespace ringshot::engine;

namespace {

// Builds a fixed list of 81 world items and 8 screen items, with no randomness, so every run draws
// the same picture. World items use game units around the origin, while screen items use pixels of
// the 540 x 960 target.
DrawList BusyFrame() {
  DrawList list;
  list.camera.background = Color::Rgb(0x1d2340);
  for (int c = 0; c < 5; ++c) {
    // The five rings stand 4 units apart, at y = -6, -2, 2, 6 and 10.
    Vec2 at{0, -6.0f + c * 4};
    DrawItem ring;
    ring.shape = DrawShape::Ring;
    ring.center = at;
    ring.radius = 1.4f;
    ring.thickness = 0.12f;
    ring.color = Color::Rgb(0x3FA7FF);
    list.world.push_back(ring);
    for (int s = 0; s < 3; ++s) {
      DrawItem arc;
      arc.shape = DrawShape::Arc;
      arc.center = at;
      arc.radius = 1.9f;
      arc.thickness = 0.22f;
      // Three 60 degree arcs start 120 degrees apart, leaving equal gaps, and each ring turns them
      // 17 degrees further: for c = 2 they start at 34, 154 and 274.
      arc.arcStart = s * 120.0f + c * 17;
      arc.arcSweep = 60;
      arc.color = Color::Rgb(0xFF5A5F);
      list.world.push_back(arc);
    }
  }
  DrawItem ball;
  ball.shape = DrawShape::Sprite;
  ball.center = {0, -6};
  ball.radius = 0.5f;
  ball.sprite = "Balls05";
  // The look is made from the sprite name, so the sprite has to be set first.
  ball.look = ringshot::BallLooks::Make(ball.sprite, ball.color);
  list.world.push_back(ball);
  for (int p = 0; p < 60; ++p) {
    DrawItem dot;
    // The dots run from x = -3.0 to 2.9, their height cycling through seven steps from 2 to 3.2.
    dot.center = {-3.0f + p * 0.1f, 2 + (p % 7) * 0.2f};
    dot.radius = 0.08f;
    dot.color = Color::Rgb(0xFFD23F, 0.6f);
    list.world.push_back(dot);
  }
  for (int b = 0; b < 3; ++b) {
    DrawItem button;
    button.shape = DrawShape::RoundedRect;
    button.center = {270, 700.0f + b * 90};
    button.size = {300, 70};
    // Half the height of 70, which makes the button's ends full half circles.
    button.corner = 35;
    button.color = Color::Rgb(0xFF5A5F);
    list.screen.push_back(button);
  }
  const char* texts[] = {"128", "BEST 342", "PLAY", "SHOP", "1,250"};
  for (int t = 0; t < 5; ++t) {
    DrawItem text;
    text.shape = DrawShape::Text;
    text.text = texts[t];
    text.center = {270, 80.0f + t * 150};
    text.size = {400, 80};
    text.fontSize = t == 0 ? 72 : 32;
    text.bold = t != 1;
    list.screen.push_back(text);
  }
  return list;
}

void BM_DrawFrame(benchmark::State& state) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  std::vector<double> samples;
  {
    // The inner scope destroys the DrawRenderer before the SDL renderer it draws with, and the
    // surface is freed last because the software renderer writes into it.
    sdl::DrawRenderer draw(renderer);
    DrawList list = BusyFrame();
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      draw.Draw(list, 540, 960);
      // SDL may queue draw commands, so the flush makes the rasterising happen inside the timed
      // span.
      SDL_RenderFlush(renderer);
      samples.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  std::sort(samples.begin(), samples.end());
  double median = samples[samples.size() / 2];
  state.counters["median_us"] = median;
  state.counters["goal_ratio"] = median / 8000.0;
}
// The library may call the function several times with growing iteration counts to fill the
// second; samples is local, so each call takes its median from its own frames alone.
BENCHMARK(BM_DrawFrame)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

void BM_AudioStart(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<double> samples;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto out = ringshot::platform::MakeSdlAudioOut();
    samples.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // Runs after the sample is taken. The output is destroyed at the end of each pass, so every
    // pass opens sound anew and closing is not in the sample.
    benchmark::DoNotOptimize(out->Available());
  }
  std::sort(samples.begin(), samples.end());
  // With ten samples this picks index 5, the upper of the two middle values; 25 ms would give a
  // goal_ratio of 0.5.
  double median = samples[samples.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["goal_ratio"] = median / 50.0;
}
BENCHMARK(BM_AudioStart)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
