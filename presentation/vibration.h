#pragma once
// The player's vibration setting, and the one way presentation code asks for a haptic: a
// player who switched vibration off feels nothing.
#include "platform/haptics.h"

namespace ringshot {

class Vibration {
 public:
  Vibration() = delete;

  // "Vibration" holds 0, or does not exist yet (a first start has vibration on).
  static bool IsOn();
  // Plays the haptic only while vibration is on.
  static void Play(platform::HapticType type);
};

}  // namespace ringshot
