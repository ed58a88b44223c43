#pragma once
// Haptic feedback by named type. The game asks through Haptics::Play; what was asked for is kept
// (bounded) for tests, and handed on to the motor the platform factory made, if any.
#include <functional>
#include <vector>

namespace ringshot::platform {

enum class HapticType {
  Selection,
  Success,
  Warning,
  Failure,
  LightImpact,
  MediumImpact,
  HeavyImpact
};

// One device's motor.
class HapticsOut {
 public:
  virtual ~HapticsOut() = default;
  virtual void Play(HapticType type) = 0;
};

// The desktop and headless form: no motor, so nothing to drive.
class NoMotorHaptics : public HapticsOut {
 public:
  void Play(HapticType) override {}
};

class Haptics {
 public:
  static void Play(HapticType type);
  static const std::vector<HapticType>& Played();  // what was asked for, in order
  static void Clear();
  // The motor requests go to from now on (null: none). The caller keeps it alive while in use.
  static void Use(HapticsOut* out);
  // Asked before every haptic; when it says no, the request is dropped (neither kept nor sent
  // to the motor). The player's vibration setting is installed here. Empty: always yes.
  static void SetGate(std::function<bool()> gate);
};

}  // namespace ringshot::platform
