#pragma once
// One clock per world, sampled once per frame.
#include <cstdint>

namespace ringshot::engine {

struct Clock {
  static constexpr double kFrame = 1.0 / 30.0;
  static constexpr double kFixedStep = 0.02;
  // Time comparisons allow this much, so that 12 frames of 1/30 s make 0.4 s.
  static constexpr double kEpsilon = 1e-5;

  double time = 0;            // game time, scaled
  double unscaledTime = 0;
  double deltaTime = 0;       // unscaledDeltaTime x timeScale
  double unscaledDeltaTime = 0;
  double timeScale = 1;
  std::uint64_t frameCount = 0;

  void Advance(double unscaledDelta) {
    unscaledDeltaTime = unscaledDelta;
    deltaTime = unscaledDelta * timeScale;
    time += deltaTime;
    unscaledTime += unscaledDelta;
    ++frameCount;
  }
};

}  // namespace ringshot::engine
