#pragma once
// A small stand-in for the start-up sequence until the sign-in and wallet land: a device sign-in
// (creating the account on first launch), the player's name and id into GlobalValues, then the
// player's record read (and made for a new player) so the best score and coins are loaded.
#include <filesystem>
#include <functional>

namespace ringshot {
class GlobalValues;
class ScoreManager;
namespace services {
class DocumentStore;
class GameBackend;
}  // namespace services
}  // namespace ringshot

namespace ringshot::app {

class ProvisionalStartup {
 public:
  // The device id kept in the data directory, made on first use. Empty dataDir: a fresh id.
  static std::string DeviceId(const std::filesystem::path& dataDir);

  // Starts the chain; `done` runs on the main thread when it has finished, whatever the outcome.
  static void Begin(services::GameBackend& backend, services::DocumentStore& store,
                    GlobalValues& values, ScoreManager* score, const std::string& deviceId,
                    std::function<void()> done);

  static constexpr const char* kDeviceIdFile = "device_id";
};

}  // namespace ringshot::app
