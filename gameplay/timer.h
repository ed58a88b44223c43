#pragma once
// The timed mode's clock: whole minutes and seconds, shown as mm:ss.
#include <cstdint>
#include <string>

#include "engine/component.h"
#include "engine/routine.h"

namespace ringshot {

namespace engine {
class UIText;
}

class Timer : public engine::Component {
 public:
  engine::UIText* timerText = nullptr;  // configured
  bool isRunning = false;

  std::int32_t Sec() const { return sec; }
  std::int32_t Min() const { return min; }

  // Starts a count from "00:00"; a count already running is replaced, never doubled.
  void StartTimer();
  // The counting routine itself; prefer StartTimer, which ends an earlier count first.
  engine::Routine RunTimer();
  // Goes on counting from the time shown (after a continue brought the display back).
  void ResumeTimer();
  // Ends the count where it stands.
  void StopTimer();

  // "mm:ss", each part at least two digits.
  static std::string Format(std::int32_t min, std::int32_t sec);

  void OnDisable() override;

 private:
  engine::Routine Count(bool fromZero);
  void Show();
  std::int32_t sec = 0;
  std::int32_t min = 0;
  engine::RoutineHandle counting;
};

}  // namespace ringshot
