// The guest sign-in against the real embedded backend, on a small world: two devices that draw
// the same guest digits, and a sign-in that fails and is tried again.
#include <gtest/gtest.h>

#include <memory>

#include "backend/sqlite/sqlite_backend_engine.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "online/playfab_authentication.h"
#include "platform/device/device_id.h"
#include "platform/platform_factory.h"
#include "services/embedded_game_backend.h"
#include "services/faulty_game_backend.h"
#include "tests/support/temp_dir.h"

namespace ringshot {
namespace {

// Runs the guest sign-in from the account component down to a SQLite file, with a wrapper in
// between that can fail a call on request. GuestWorld wires up one device's world; no test starts
// the first sign-in by hand, as it comes about while Until ticks the world. Until alternates
// between letting the backend finish and ticking, until the awaited state shows. Two GuestWorlds
// on one file act as two devices of the same backend.
struct GuestWorld {
  explicit GuestWorld(const std::filesystem::path& backendFile, const std::string& deviceId)
      : device(deviceId) {
    platform::PlatformFactory(platform::PlatformOptions{platform::PlatformForm::Scripted})
        .OpenPrefs({});
    auto engine = std::make_shared<services::SqliteBackendEngine>(backendFile.string());
    real = std::make_shared<services::EmbeddedGameBackend>(engine, world.mainThread());
    // The account talks to this wrapper, which forwards to the real backend unless a test has
    // asked for a failure.
    faulty = std::make_shared<services::FaultyGameBackend>(real, world.mainThread());
    values = &world.CreateObject("GlobalValues").AddComponent<GlobalValues>();
    loading = &world.CreateObject("Loading");
    notice = &world.CreateObject("Notice");
    noticeText = &notice->AddComponent<engine::UIText>();
    notice->SetActive(false);
    PlayFabAuthentication::playfabauth = nullptr;
    account = &world.CreateObject("Account").AddComponent<PlayFabAuthentication>();
    account->backend = faulty.get();
    account->device = &device;
    account->_playFabTitleId = "ringshot";
    account->loadingScreen = loading;
    account->signInFailedNotice = notice;
    account->signInFailedText = noticeText;
    // A fixed draw replaces the random digits, so every device here arrives at the name
    // Guest48213.
    account->guestNumber = [] { return 48213; };
  }
  // Waits for running backend work before the members it uses are destroyed.
  ~GuestWorld() { real->WaitIdle(); }
  // Gives up after 300 rounds, so a state that never comes fails the test instead of hanging it.
  // The last return asks again, since the final tick may have been the one that brought it about.
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      real->WaitIdle();
      world.Tick();
    }
    return done();
  }

  engine::World world{1};
  platform::ScriptedDeviceIdentity device;
  std::shared_ptr<services::EmbeddedGameBackend> real;
  std::shared_ptr<services::FaultyGameBackend> faulty;
  GlobalValues* values = nullptr;
  engine::GameObject* loading = nullptr;
  engine::GameObject* notice = nullptr;
  engine::UIText* noticeText = nullptr;
  PlayFabAuthentication* account = nullptr;
};

TEST(GuestSignIn, TwoDevicesDrawingTheSameDigitsGetTwoAccountsAndTwoRecordNames) {
  testing::TempDir dir("online");
  std::filesystem::path file = dir.Path() / "backend.sqlite";
  std::string firstId, firstName;
  {
    // The first world lives in its own scope and is closed before the second opens the same file,
    // so its id and name are copied out first.
    GuestWorld a(file, "device-a-000000000000000000000001");
    ASSERT_TRUE(a.Until([&] { return !a.values->PlayerName.empty(); }));
    firstId = a.values->myPlayfabId;
    firstName = a.values->PlayerName;
  }
  GuestWorld b(file, "device-b-000000000000000000000002");
  ASSERT_TRUE(b.Until([&] { return !b.values->PlayerName.empty(); }));
  EXPECT_EQ(firstName, "Guest48213");
  EXPECT_EQ(b.values->PlayerName, "Guest48213");
  EXPECT_NE(b.values->myPlayfabId, firstId);
  // The display names are equal, so only the appended account id keeps the two record names apart.
  EXPECT_NE(b.values->PlayerName + "_" + b.values->myPlayfabId, firstName + "_" + firstId);
}

TEST(GuestSignIn, AFailedSignInOffersARetryAndTheRetrySignsIn) {
  testing::TempDir dir("online");
  GuestWorld g(dir.Path() / "backend.sqlite", "device-c-000000000000000000000003");
  // Set before the first tick, so the failure meets the automatic sign-in.
  g.faulty->FailNext("no network");
  ASSERT_TRUE(g.Until([&] { return g.account->SignInFailed(); }));
  EXPECT_TRUE(g.notice->ActiveSelf());
  EXPECT_EQ(g.noticeText->text, PlayFabAuthentication::kSignInFailedMessage);
  EXPECT_FALSE(g.loading->ActiveSelf());  // the menu stays usable: play offline
  EXPECT_FALSE(g.values->loggedIn);
  g.account->RetrySignIn();
  // The notice must go at once, within RetrySignIn itself: the world has not ticked since the
  // call.
  EXPECT_FALSE(g.notice->ActiveSelf());
  ASSERT_TRUE(g.Until([&] { return !g.values->PlayerName.empty(); }));
  EXPECT_TRUE(g.values->loggedIn);
  EXPECT_FALSE(g.account->SignInFailed());
  // The successful retry also leaves the sign-in method in the preferences.
  EXPECT_EQ(PrefManager::GetString(PrefKeys::LoginWithDevice), "Device");
}

}  // namespace
}  // namespace ringshot
