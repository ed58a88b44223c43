#pragma once
// The game's static pass-through to the device preferences, and the one table of every local
// key the game uses. Booleans are stored as 1 and 0; only a stored 1 reads as true.
#include <cstdint>
#include <string>

#include "kit/audio_settings.h"  // the sound flags' keys are the kit's

namespace ringshot {

// Every local preference key, in one place.
struct PrefKeys {
  static constexpr const char* Opening = "Opening";              // int: launch counter
  static constexpr const char* ConsentActive = "ConsentActive";  // bool: consent answered
  static constexpr const char* CurrentBalls = "CurrentBalls";    // string: the chosen ball
  static constexpr const char* Rewarded = "Rewarded";            // int: month reward paid
  static constexpr const char* OurGameCount = "OurGameCount";    // int: next promoted game
  static constexpr const char* HighScore = "HighScore";          // int
  static constexpr const char* Vibration = "Vibration";          // int: 0 on, 1 off
  static constexpr const char* MuteMusic = LocalAudioSettings::kMusicKey;  // int: 1 muted
  static constexpr const char* MuteEfx = LocalAudioSettings::kEffectsKey;  // int: 1 muted
  static constexpr const char* Rated = "Rated";                            // int: 1 rated
  static constexpr const char* LoggedIn = "LoggedIn";                // string: returning player
  static constexpr const char* LoginWithDevice = "LoginWithDevice";  // string: guest account
  static constexpr const char* LoginInfo = "LoginInfo";              // string
  static constexpr const char* RestartApp = "RestartApp";            // string
  static constexpr const char* LoginWithApple = "LoginWithApple";    // never written; tested only
};

// The texts written under the string keys above.
struct PrefValues {
  static constexpr const char* LoginWithFB = "LoginWithFB";  // "LoggedIn", "LoginInfo"
  static constexpr const char* DeviceID = "DeviceID";        // "LoggedIn"
  static constexpr const char* Device = "Device";            // "LoginWithDevice"
  static constexpr const char* Temp = "Temp";                // "RestartApp"
  static constexpr const char* DefaultBall = "Balls01";      // "CurrentBalls"
};

class PrefManager {
 public:
  PrefManager() = delete;

  static void SetInt(const std::string& key, std::int32_t value);
  static std::int32_t GetInt(const std::string& key, std::int32_t defaultValue = 0);
  static void SetString(const std::string& key, const std::string& value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static bool HasKey(const std::string& key);
  // True exactly when the stored int (or the default as 1 or 0) equals 1.
  static bool GetBool(const std::string& key, bool defaultValue = false);
  static void SetBool(const std::string& key, bool value);
  // Deletes every key.
  static void Clear();

  // The store's own operations, routed here too.
  static void DeleteKey(const std::string& key);
  static void Save();
};

}  // namespace ringshot
