#pragma once
// The one preference store of the running game. The app opens it on the data directory at
// start-up; until then (and in code that runs without a data directory) an in-memory store
// stands in, so a call never fails. Whatever is unsaved is written when the store is closed or
// the program ends.
#include <filesystem>

#include "platform/prefs/prefs_store.h"

namespace ringshot::platform {

class PlayerPrefs {
 public:
  // Opens "<dataDir>/prefs.json" as the game's store (closing, and so saving, any earlier one).
  static PrefsStore& Open(const std::filesystem::path& dataDir);
  // Saves and closes the store; an empty in-memory store takes its place.
  static void Close();
  static PrefsStore& Store();

  static constexpr const char* kFileName = "prefs.json";
};

}  // namespace ringshot::platform
