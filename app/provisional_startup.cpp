#include "app/provisional_startup.h"

#include <fstream>
#include <memory>
#include <random>

#include "economy/firebase_data.h"
#include "economy/global_values.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "gameplay/score_manager.h"
#include "platform/atomic_file.h"
#include "platform/random_hex.h"
#include "services/document_store.h"
#include "services/game_backend.h"

namespace ringshot::app {

namespace {

std::string GuestName() {
  std::random_device rd;
  return "Guest" + std::to_string(10000 + rd() % 90000);
}

}  // namespace

std::string ProvisionalStartup::DeviceId(const std::filesystem::path& dataDir) {
  if (dataDir.empty()) return platform::RandomHex(16);
  std::filesystem::path file = dataDir / kDeviceIdFile;
  {
    std::ifstream in(file);
    std::string id;
    if (in && std::getline(in, id) && !id.empty() && id.size() <= 128) return id;
  }
  std::string id = platform::RandomHex(16);
  // The id signs this device in, so it is private to the user and whole or absent after a crash.
  std::string error;
  if (!platform::WriteFileAtomically(file, id + "\n", 0600, &error))
    engine::Log::Error("cannot keep the device id in " + file.string() + ": " + error);
  return id;
}

void ProvisionalStartup::Begin(services::GameBackend& backend, GlobalValues& values,
                               const std::string& deviceId, std::function<void()> done) {
  services::DeviceLoginRequest request;
  request.deviceId = deviceId;
  request.createAccount = true;
  request.info.playerProfile = true;
  services::GameBackend* api = &backend;
  backend.LoginWithDevice(
      request,
      [api, &values, done](const services::LoginResult& login) {
        engine::Log::Outcome("LoginWithDevice", "Success!");
        values.myPlayfabId = login.playerId;
        std::string name;
        if (login.profile && login.profile->displayName) name = *login.profile->displayName;
        if (name.empty()) {
          name = GuestName();
          api->UpdateDisplayName(
              name, [](const services::UpdateDisplayNameResult&) {},
              [](const services::BackendError& e) {
                engine::Log::Error("UpdateDisplayName => " + e.Report());
              });
        }
        values.PlayerName = name;
        values.loggedIn = true;
        // The economy component takes it from here: store sync, record, loading screen.
        if (done) done();
      },
      [done](const services::BackendError& e) {
        engine::Log::Error("LoginWithDevice => " + e.Report());
        if (done) done();
      });
}

}  // namespace ringshot::app
