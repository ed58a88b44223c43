/*
 * Signs the player in by device id and fills GlobalValues from the answer. The login supplies the
 * id and, if the profile has one, the display name; otherwise a guest name is made up and sent to
 * the backend. Success and failure both end by calling `done`, if given.
 */
#include "app/provisional_startup.h"

#include <memory>
#include <random>

#include "economy/firebase_data.h"
#include "economy/global_values.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "gameplay/score_manager.h"
#include "platform/device/device_id.h"
#include "services/document_store.h"
#include "services/game_backend.h"

namespace ringshot::app {

namespace {

std::string GuestName() {
  std::random_device rd;
  // The remainder is 0 to 89999, so the number has five digits: 123456 leaves 33456 and gives
  // Guest43456.
  return "Guest" + std::to_string(10000 + rd() % 90000);
}

}  // namespace

void ProvisionalStartup::Begin(services::GameBackend& backend, GlobalValues& values,
                               platform::DeviceIdentity& device,
                               std::function<void()> done) {
  services::DeviceLoginRequest request;
  request.deviceId = device.UniqueIdentifier();
  request.createAccount = true;
  request.info.playerProfile = true;
  services::GameBackend* api = &backend;
  // The callbacks hold the backend by pointer and `values` by reference, so both must outlive the
  // answer.
  backend.LoginWithDevice(
      request,
      [api, &values, done](const services::LoginResult& login) {
        engine::Log::Outcome("LoginWithDevice", "Success!");
        values.myPlayfabId = login.playerId;
        std::string name;
        if (login.profile && login.profile->displayName) name = *login.profile->displayName;
        if (name.empty()) {
          name = GuestName();
          // Not waited for: the name is used locally even if the backend refuses it.
          api->UpdateDisplayName(
              name, [](const services::UpdateDisplayNameResult&) {},
              [](const services::BackendError& e) {
                engine::Log::Error("UpdateDisplayName => " + e.Report());
              });
        }
        values.PlayerName = name;
        // Set after id and name, so whoever waits for the flag finds both filled in.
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
