#pragma once
// The three settings as the player sees them (each true when on), for the state dump.
#include <nlohmann/json.hpp>

namespace ringshot {

struct SettingsSnapshot {
  bool music = true;
  bool efx = true;
  bool vibration = true;

  // From the audio manager's flags when one exists, else from the stored keys.
  static SettingsSnapshot Current();
  nlohmann::json ToJson() const;
};

}  // namespace ringshot
