#pragma once
// A small stand-in for the sign-in until the real one lands: a device sign-in (creating the
// account on first launch) that puts the player's name and id into GlobalValues and marks the
// player logged in. The economy component waits for that, then loads the player's record.
#include <functional>

namespace ringshot {
class GlobalValues;
namespace platform {
class DeviceIdentity;
}  // namespace platform
namespace services {
class GameBackend;
}  // namespace services
}  // namespace ringshot

namespace ringshot::app {

class ProvisionalStartup {
 public:
  // Starts the chain; `done` runs on the main thread when it has finished, whatever the outcome.
  static void Begin(services::GameBackend& backend, GlobalValues& values,
                    platform::DeviceIdentity& device,
                    std::function<void()> done);
};

}  // namespace ringshot::app
