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

// Shows the loaded values where they are already on screen.
void ShowLoaded(GlobalValues& values, ScoreManager* score) {
  if (score && score->highScoreLabel) score->highScoreLabel->text = values.CurrentTrophy;
  if (score && score->highScoreGameOverLabel) score->highScoreGameOverLabel->text = values.CurrentTrophy;
}

void LoadRecord(services::DocumentStore& store, GlobalValues& values, ScoreManager* score,
                std::function<void()> done) {
  std::string id = FirebaseData::DocumentId(values.PlayerName, values.myPlayfabId);
  services::DocumentStore* db = &store;
  store.Collection(FirebaseData::Collection)
      .Document(id)
      .Read()
      .ContinueWithOnMainThread([db, id, &values, score, done](const auto& read) {
        if (read.IsFaulted() || read.IsCancelled()) {
          engine::Log::Error("ReadPlayerRecord => " + read.Error());
          if (done) done();
          return;
        }
        auto snapshot = read.Value();
        if (auto record = snapshot.template ToRecord<FirebaseData>()) {
          values.CurrentTrophy = std::to_string(record->Trophies);
          values.totalCoin = record->TotalCoin.value_or("0");
          values.lastRecord = *record;
          engine::Log::Outcome("ReadPlayerRecord", "Success!");
        } else {
          // A new player: the record starts with no trophies and the new player's coins.
          FirebaseData fresh;
          fresh.playerName = values.PlayerName;
          fresh.UserId = values.myPlayfabId;
          fresh.TotalCoin = values.NewUserCoin.empty() ? "0" : values.NewUserCoin;
          fresh.Trophies = 0;
          values.CurrentTrophy = "0";
          values.totalCoin = *fresh.TotalCoin;
          values.lastRecord = fresh;
          db->Collection(FirebaseData::Collection)
              .Document(id)
              .SetMergeAll(fresh.ToFields())
              .ContinueWith([](const auto& write) {
                if (write.IsFaulted()) engine::Log::Error("CreatePlayerRecord => " + write.Error());
              });
        }
        ShowLoaded(values, score);
        if (done) done();
      });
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

void ProvisionalStartup::Begin(services::GameBackend& backend, services::DocumentStore& store,
                               GlobalValues& values, ScoreManager* score,
                               const std::string& deviceId, std::function<void()> done) {
  services::DeviceLoginRequest request;
  request.deviceId = deviceId;
  request.createAccount = true;
  request.info.playerProfile = true;
  services::GameBackend* api = &backend;
  services::DocumentStore* db = &store;
  backend.LoginWithDevice(
      request,
      [api, db, &values, score, done](const services::LoginResult& login) {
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
        LoadRecord(*db, values, score, done);
      },
      [done](const services::BackendError& e) {
        engine::Log::Error("LoginWithDevice => " + e.Report());
        if (done) done();
      });
}

}  // namespace ringshot::app
