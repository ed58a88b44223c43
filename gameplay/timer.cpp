/*
 * Runs the clock as a routine that wakes once a second, counts up and redraws the text. The
 * counting handle marks a live count, so each way of ending one clears it.
 */
#include "gameplay/timer.h"

#include <cstdio>

#include "engine/ui.h"

namespace ringshot {

std::string Timer::Format(std::int32_t minutes, std::int32_t seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(minutes), static_cast<int>(seconds));
  return buf;
}

void Timer::Show() {
  if (timerText) timerText->text = Format(min, sec);
}

void Timer::StartTimer() {
  StopRoutine(counting);
  counting = StartRoutine(RunTimer());
}

engine::Routine Timer::RunTimer() { return Count(true); }

void Timer::ResumeTimer() {
  // Tests the handle because isRunning stays true when hiding the display ends a count.
  if (counting) return;
  counting = StartRoutine(Count(false));
}

void Timer::StopTimer() {
  isRunning = false;
  StopRoutine(counting);
  counting = {};
}

void Timer::OnDisable() {
  // Hiding the display ends its count (a routine belongs to its object).
  counting = {};
}

engine::Routine Timer::Count(bool fromZero) {
  isRunning = true;
  if (fromZero) {
    sec = 0;
    min = 0;
  }
  Show();
  for (;;) {
    co_await engine::WaitForSeconds(1);
    if (!isRunning) break;
    sec += 1;
    // After 00:59 comes 01:00; minutes have no upper limit.
    if (sec >= 60) {
      sec = 0;
      min += 1;
    }
    Show();
  }
  counting = {};
}

}  // namespace ringshot
