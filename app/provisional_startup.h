#pragma once
// A small stand-in for the sign-in until the real one lands: a device sign-in (creating the
// account on first launch) that puts the player's name and id into GlobalValues and marks the
// player logged in. The economy component waits for that, then loads the player's record.
#include <filesystem>
#include <functional>

namespace ringshot {
class GlobalValues;
namespace services {
class GameBackend;
}  // namespace services
}  // namespace ringshot

namespace ringshot::app {

class ProvisionalStartup {
 public:
  // The device id kept in the data directory, made on first use. Empty dataDir: a fresh id.
  static std::string DeviceId(const std::filesystem::path& dataDir);

  // Starts the chain; `done` runs on the main thread when it has finished, whatever the outcome.
  static void Begin(services::GameBackend& backend, GlobalValues& values, const std::string& deviceId,
                    std::function<void()> done);

  static constexpr const char* kDeviceIdFile = "device_id";
};

}  // namespace ringshot::app
