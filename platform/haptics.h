#pragma once
// Haptic feedback by named type. On the desktop the requests are only recorded.
#include <vector>

namespace ringshot::platform {

enum class HapticType { Selection, Success, Warning, Failure, LightImpact, MediumImpact, HeavyImpact };

class Haptics {
 public:
  static void Play(HapticType type);
  static const std::vector<HapticType>& Played();  // what was asked for, in order
  static void Clear();
};

}  // namespace ringshot::platform
