#pragma once
// Turns measured display frames into whole simulation steps of Clock::kFrame: the game state
// advances by exactly the same steps in the window as headless, and the screen is drawn at the
// display's own pace. A stall (a dragged window, a debugger) is not caught up beyond the cap, so
// it never snowballs into ever longer frames.
#include <algorithm>

#include "engine/clock.h"

namespace ringshot::engine {

class FixedStep {
 public:
  static constexpr int kMaxStepsPerFrame = 4;

  // Adds a displayed frame's real duration (seconds) and returns how many steps to run now.
  int Add(double realSeconds) {
    if (!(realSeconds > 0)) realSeconds = 0;
    m_pending += realSeconds;
    // A hair of slack, so a 30 Hz display whose frames measure 33.332 ms still steps every frame.
    int steps = static_cast<int>((m_pending + kSlack) / Clock::kFrame);
    if (steps > kMaxStepsPerFrame) {
      steps = kMaxStepsPerFrame;
      m_pending = 0;  // what is beyond the cap is dropped, not owed
      return steps;
    }
    // A step taken a hair early is owed back (the pending time may dip below zero by the
    // slack), so over many frames the steps keep exactly to real time.
    m_pending -= steps * Clock::kFrame;
    return steps;
  }
  // How far the display stands into the next step (0..1), for drawing between steps.
  double Fraction() const { return std::clamp(m_pending / Clock::kFrame, 0.0, 1.0); }
  void Reset() { m_pending = 0; }

 private:
  static constexpr double kSlack = 0.002;
  double m_pending = 0;
};

}  // namespace ringshot::engine
