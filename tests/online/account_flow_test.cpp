// The online identity on the assembled game: real embedded backend, store and identity
// provider on a temporary data directory, launched and closed the way a player does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/online_setup.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/log.h"
#include "online/playfab_authentication.h"
#include "services/document_store.h"
#include "services/game_backend.h"
#include "tests/app/app_fixture.h"
#include "tests/support/recording_game_backend.h"

namespace ringshot {
namespace {

using testing_app::Driver;

// One launch of the game on a data directory that outlives it.
struct Launch {
  // The directory belongs to the test, not to the launch, so a second Launch on the same path
  // finds the data the first one left.
  explicit Launch(const std::filesystem::path& dir)
      : host(testing_app::Game::Options(1, dir)), drive(host) {}
  // Shutting down when the scope ends is what closes the game in these tests. The inner braces
  // around a launch make sure it has closed before the next one opens the same directory.
  ~Launch() { host.Shutdown(); }
  PlayFabAuthentication& account() { return *PlayFabAuthentication::playfabauth; }
  GlobalValues& values() { return *GlobalValues::Instance; }
  nlohmann::json Player() { return host.Dump()["player"]; }

  // Gives nothing for a read that never completes, one that fails and a document that does not
  // exist alike. The id is the player's name and backend id joined by an underscore, such as
  // "Alice Moreau_" followed by the id.
  std::optional<services::FieldMap> Record(const std::string& id) {
    auto read =
        services::DocumentStore::DefaultInstance()->Collection("PlayerId").Document(id).Read();
    services::DocumentStore::DefaultInstance()->WaitIdle();
    // The store being idle is not enough: frames are run until the read itself reports completion.
    if (!drive.Until([&] { return read.IsCompleted(); })) return std::nullopt;
    if (!read.IsSucceeded() || !read.Value().Exists()) return std::nullopt;
    return read.Value().ToFieldMap();
  }
  // Asks the default backend directly, so the answer is the stored name even while the account has
  // a test backend put in front of it. An error or a timeout becomes text, which makes a failed
  // comparison say what happened.
  std::string BackendName() {
    std::optional<std::string> name;
    services::GameBackend::DefaultInstance()->GetPlayerProfile(
        [&](const services::PlayerProfile& p) { name = p.displayName.value_or(""); },
        [&](const services::BackendError& e) { name = "error: " + e.message; });
    drive.Until([&] { return name.has_value(); });
    return name.value_or("no answer");
  }
  // The player signs in as `socialName` in the login dialog the social login opened.
  bool PickInDialog(const std::string& socialName, const std::string& password = "a password") {
    // Completing a login makes sense only once the dialog is wanted, so this waits for it and
    // returns false if it never opens. The default password lets a test log in twice under one
    // name with the same password.
    if (!drive.Until([&] { return account().social->LoginDialogWanted(); })) return false;
    account().social->CompleteLogin(socialName, password);
    return true;
  }
  // The dialog is open again, saying `words`.
  bool DialogSays(const std::string& words) {
    return drive.Until([&] {
      // Both conditions are read from one dump, so the message must be there while the dialog is
      // open and not merely before or after.
      auto d = host.Dump();
      return d["screens"]["login"].get<bool>() && d["loginMessage"] == words;
    });
  }

  // `drive` is built from `host`, so `host` has to be declared first.
  app::GameHost host;
  Driver drive;
};

TEST(AccountFlow, FirstLaunchMakesAGuestAndItsRecordAndTheNextSignsInAgainAsIt) {
  // Declared outside the launches so that it outlives both. The name and id are copied out for the
  // same reason: the first launch's objects are gone when the second is checked.
  testing_app::TempDir dir;
  std::string id, name;
  {
    Launch first(dir.Path());
    ASSERT_TRUE(first.drive.Ready());
    name = first.values().PlayerName;
    id = first.values().myPlayfabId;
    // A guest name is "Guest" and five digits without a leading zero, 10000 to 99999.
    EXPECT_TRUE(std::regex_match(name, std::regex("Guest[1-9][0-9]{4}"))) << name;
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(PrefManager::GetString(PrefKeys::LoginWithDevice), "Device");
    EXPECT_TRUE(first.Record(name + "_" + id).has_value());
    EXPECT_EQ(first.BackendName(), name);
    // The picture arrives some frames after the game is ready, so it is waited for and not checked
    // at once.
    EXPECT_TRUE(first.drive.Until([&] { return first.Player()["avatar"].get<bool>(); }));
    EXPECT_EQ(first.account().urlid, app::OnlineSetup::kDefaultAvatarUrl);
  }
  Launch second(dir.Path());
  ASSERT_TRUE(second.drive.Ready());
  EXPECT_EQ(second.values().myPlayfabId, id);
  EXPECT_EQ(second.values().PlayerName, name);
  nlohmann::json player = second.Player();
  EXPECT_EQ(player["name"], name);
  EXPECT_EQ(player["id"], id);
  EXPECT_TRUE(player["loggedIn"].get<bool>());
  // Signing in by device alone does not put the player on the social account.
  EXPECT_FALSE(player["social"].get<bool>());
  EXPECT_TRUE(second.drive.Until([&] { return second.Player()["avatar"].get<bool>(); }));
}

TEST(AccountFlow, LinkMovesTheRecordToTheSocialNameRenamesThePlayerAndCloses) {
  testing_app::TempDir dir;
  std::string id, guest;
  services::FieldMap before;
  {
    Launch game(dir.Path());
    ASSERT_TRUE(game.drive.Ready());
    id = game.values().myPlayfabId;
    guest = game.values().PlayerName;
    // Copied before the link, because the record is about to leave this key.
    before = *game.Record(guest + "_" + id);
    game.account().LoginWithFacebook();
    ASSERT_TRUE(game.PickInDialog("Alice Moreau"));
    // A first link ends with the game asking to quit. Waiting for that means the name, the record
    // and the preferences below are checked after the whole chain has run.
    ASSERT_TRUE(game.drive.Until([&] { return game.host.world().quitRequested; }));
    EXPECT_EQ(game.values().PlayerName, "Alice Moreau");
    EXPECT_EQ(game.values().myPlayfabId, id);
    // The player's name is part of the record's key, so a rename has to move the record: the same
    // fields under the new key, and nothing left under the old one.
    auto moved = game.Record("Alice Moreau_" + id);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, before);
    EXPECT_FALSE(game.Record(guest + "_" + id).has_value());
    EXPECT_EQ(game.BackendName(), "Alice Moreau");
    // The two login preferences change places: the device one is removed and the social one is
    // set, which decides how the account counts as logged in from here on.
    EXPECT_FALSE(PrefManager::HasKey(PrefKeys::LoginWithDevice));
    EXPECT_EQ(PrefManager::GetString(PrefKeys::LoggedIn), "LoginWithFB");
    EXPECT_EQ(PrefManager::GetString(PrefKeys::RestartApp), "Temp");
    EXPECT_TRUE(game.Player()["social"].get<bool>());
  }
  Launch next(dir.Path());
  ASSERT_TRUE(next.drive.Ready());
  EXPECT_EQ(next.values().myPlayfabId, id);
  EXPECT_EQ(next.values().PlayerName, "Alice Moreau");
  // The coins come from the moved record, so this shows that the new launch looked it up under the
  // new name.
  EXPECT_EQ(next.values().totalCoin, before.at("TotalCoin").AsString());
  // The social picture's address became the account's avatar and is shown again.
  EXPECT_TRUE(next.drive.Until([&] { return next.Player()["avatar"].get<bool>(); }));
  EXPECT_NE(next.account().urlid, app::OnlineSetup::kDefaultAvatarUrl);
}

TEST(AccountFlow, LogOutClearsThePreferencesAndTheDeviceLinkSoTheNextLaunchIsANewGuest) {
  testing_app::TempDir dir;
  std::string id;
  {
    Launch game(dir.Path());
    ASSERT_TRUE(game.drive.Ready());
    id = game.values().myPlayfabId;
    game.account().LogOutFacebook();
    EXPECT_FALSE(game.host.world().quitRequested);  // not before the backend has answered
    ASSERT_TRUE(game.drive.Until([&] { return game.host.world().quitRequested; }));
    // Checked after the quit request, when the backend has answered and the preferences have been
    // cleared.
    for (const char* key :
         {PrefKeys::LoginWithDevice, PrefKeys::LoggedIn, PrefKeys::Opening, PrefKeys::CurrentBalls})
      EXPECT_FALSE(PrefManager::HasKey(key)) << key;
    EXPECT_FALSE(game.account().IsLoggedOnPlayFab());
  }
  // The directory is the same, but the device no longer leads to the old player, so a new id is
  // made.
  Launch next(dir.Path());
  ASSERT_TRUE(next.drive.Ready());
  EXPECT_NE(next.values().myPlayfabId, id);
  EXPECT_TRUE(std::regex_match(next.values().PlayerName, std::regex("Guest[0-9]{5}")));
}

// Passes every call through, but answers the social link with a refusal: at once, or held
// until the test lets it go.
class RefusingLink : public services::GameBackend {
 public:
  RefusingLink(std::shared_ptr<services::GameBackend> inner, engine::MainThreadQueue& queue,
               bool hold)
      : m_inner(std::move(inner)), m_queue(queue), m_hold(hold) {}
  void SetTitleId(const std::string& t) override { m_inner->SetTitleId(t); }
  void WaitIdle() override { m_inner->WaitIdle(); }
  void Submit(services::AnyBackendCall call) override {
    // Only the social link is caught. Its error callback is kept and the call goes no further, so
    // the real backend never links anything; other calls are passed on.
    if (auto* link = std::get_if<services::BackendCall<services::LinkFacebookRequest>>(&call)) {
      m_refusal = link->onError;
      if (!m_hold) Refuse();
      return;
    }
    m_inner->Submit(std::move(call));
  }
  void Refuse() {
    // The callback is copied into the task, because it runs later from the queue. Call this only
    // once Asked() is true, as before that there is no callback to run.
    m_queue.Post([onError = m_refusal] {
      onError(services::BackendError{services::BackendErrorCode::LinkedAccountAlreadyClaimed,
                                     "The social account is already linked to another player",
                                     {}});
    });
  }
  bool Asked() const { return static_cast<bool>(m_refusal); }

 private:
  std::shared_ptr<services::GameBackend> m_inner;
  engine::MainThreadQueue& m_queue;
  bool m_hold;
  services::ErrorCallback m_refusal;
};

TEST(AccountFlow, AFailedLinkKeepsTheGuestTakesTheLoadingScreenDownAndSaysWhyInTheDialog) {
  // The refusal and the social name arrive independently, so both orders are tried. In the second,
  // the name is already known when the refusal comes and must still not be applied.
  for (bool refusalAfterName : {false, true}) {
    SCOPED_TRACE(refusalAfterName ? "the refusal comes after the social name is known"
                                  : "the refusal comes first");
    testing_app::TempDir dir;
    Launch game(dir.Path());
    ASSERT_TRUE(game.drive.Ready());
    std::string id = game.values().myPlayfabId;
    std::string guest = game.values().PlayerName;
    auto refusing =
        std::make_shared<RefusingLink>(services::GameBackend::DefaultInstance(),
                                       game.host.world().mainThread(), refusalAfterName);
    // Installed only after the game is ready, so the guest's own sign-in went to the real backend.
    game.account().backend = refusing.get();
    game.account().LoginWithFacebook();
    ASSERT_TRUE(game.PickInDialog("Bruno"));
    ASSERT_TRUE(game.drive.Until([&] { return refusing->Asked(); }));
    if (refusalAfterName) {
      ASSERT_TRUE(game.drive.Until([&] { return game.account().FacebookUserName() == "Bruno"; }));
      // Gives anything the name alone might set off time to happen before the refusal is let go.
      game.drive.Frames(10);
      refusing->Refuse();
    }
    // The player is told why, in the dialog, and may try another name or close it.
    ASSERT_TRUE(game.DialogSays(PlayFabAuthentication::kAlreadyLinkedNotice));
    // The account holds a plain pointer, and `refusing` is destroyed before `game`, so the real
    // backend must be back in place before this round ends.
    game.account().backend = services::GameBackend::DefaultInstance().get();
    // The checks that follow are mostly that nothing changed, so a late rename or record move is
    // given some frames to show itself.
    game.drive.Frames(10);
    EXPECT_EQ(game.values().PlayerName, guest);
    EXPECT_EQ(game.BackendName(), guest);
    EXPECT_TRUE(game.Record(guest + "_" + id).has_value());
    EXPECT_FALSE(game.Record("Bruno_" + id).has_value());
    EXPECT_FALSE(game.host.world().quitRequested);
    EXPECT_EQ(PrefManager::GetString(PrefKeys::LoginWithDevice), "Device");
    // The refusal left the dialog open for another try. Closing it must take the loading screen
    // down too and leave the guest playing.
    game.account().social->CancelLogin();
    ASSERT_TRUE(game.drive.Until([&] {
      auto d = game.host.Dump();
      return !d["loading"].get<bool>() && !d["screens"]["login"].get<bool>();
    }));
    EXPECT_FALSE(game.Player()["social"].get<bool>());
    EXPECT_EQ(game.Player()["name"], guest);
  }
}

// Passes every call through but refuses every display-name change after the first `allowed`.
class RefusingRename : public services::GameBackend {
 public:
  RefusingRename(std::shared_ptr<services::GameBackend> inner, engine::MainThreadQueue& queue)
      : m_inner(std::move(inner)), m_queue(queue) {}
  void SetTitleId(const std::string& t) override { m_inner->SetTitleId(t); }
  void WaitIdle() override { m_inner->WaitIdle(); }
  void Submit(services::AnyBackendCall call) override {
    // Display-name updates are counted and refused without reaching the inner backend, which
    // therefore keeps the old name. Calls of other kinds pass through.
    if (auto* rename =
            std::get_if<services::BackendCall<services::UpdateDisplayNameRequest>>(&call)) {
      ++refused;
      m_queue.Post([onError = rename->onError] {
        onError(services::BackendError{
            services::BackendErrorCode::InvalidDisplayName,
            "Invalid input parameters",
            {{"DisplayName", {"The display name contains a character that is not allowed."}}}});
      });
      return;
    }
    m_inner->Submit(std::move(call));
  }
  // Goes up when the call is submitted, before the error has reached the account.
  int refused = 0;

 private:
  std::shared_ptr<services::GameBackend> m_inner;
  engine::MainThreadQueue& m_queue;
};

TEST(AccountFlow, TheRecordMovesOnlyOnceTheBackendHasTakenTheName) {
  testing_app::TempDir dir;
  std::string id, guest;
  services::FieldMap before;
  {
    Launch game(dir.Path());
    ASSERT_TRUE(game.drive.Ready());
    id = game.values().myPlayfabId;
    guest = game.values().PlayerName;
    before = *game.Record(guest + "_" + id);
    auto refusing = std::make_shared<RefusingRename>(services::GameBackend::DefaultInstance(),
                                                     game.host.world().mainThread());
    // Put in place after the launch is ready, so the refusal meets only the rename that follows
    // the link.
    game.account().backend = refusing.get();
    game.account().LoginWithFacebook();
    ASSERT_TRUE(game.PickInDialog("Bruno"));
    // Both parts are needed: the count shows the rename was asked for, and the loading screen
    // going down shows the refusal was dealt with. Either alone could hold too early.
    ASSERT_TRUE(game.drive.Until(
        [&] { return refusing->refused > 0 && !game.host.Dump()["loading"].get<bool>(); }));
    game.drive.Frames(10);
    game.account().backend = services::GameBackend::DefaultInstance().get();
    EXPECT_FALSE(game.host.world().quitRequested);
    EXPECT_EQ(game.values().PlayerName, guest);
    EXPECT_EQ(game.BackendName(), guest);
    // The name in memory, the name in the backend and the record's key must stay in step. Had the
    // record moved to "Bruno_" plus the id, a launch under the guest name would not find it.
    EXPECT_TRUE(game.Record(guest + "_" + id).has_value());
    EXPECT_FALSE(game.Record("Bruno_" + id).has_value());
  }
  // The next launch finds the record under the name the backend kept.
  Launch next(dir.Path());
  ASSERT_TRUE(next.drive.Ready());
  EXPECT_EQ(next.values().myPlayfabId, id);
  EXPECT_EQ(next.values().PlayerName, guest);
  // Equal coins show that the old record was read, not a new one made.
  EXPECT_EQ(next.values().totalCoin, before.at("TotalCoin").AsString());
}

TEST(AccountFlow, ALinkedAccountDoesNotSwitchToAnotherSocialAccountAndKeepsItsProgress) {
  testing_app::TempDir dir;
  std::string id;
  services::FieldMap before;
  {
    Launch game(dir.Path());
    ASSERT_TRUE(game.drive.Ready());
    id = game.values().myPlayfabId;
    game.account().LoginWithFacebook();
    ASSERT_TRUE(game.PickInDialog("Zoe Quinn"));
    ASSERT_TRUE(game.drive.Until([&] { return game.host.world().quitRequested; }));
    // Taken after the link has finished, so it is read under the social name.
    before = *game.Record("Zoe Quinn_" + id);
  }
  {
    Launch game(dir.Path());
    ASSERT_TRUE(game.drive.Ready());
    ASSERT_EQ(game.values().PlayerName, "Zoe Quinn");
    game.account().LoginWithFacebook();
    // Another social name on a device whose player is already linked: the login is turned down
    // with a notice that names the current player.
    ASSERT_TRUE(game.PickInDialog("Carl", "carl's password"));
    ASSERT_TRUE(game.DialogSays(
        "This device plays as Zoe Quinn. Log out first to play as another account."));
    game.account().social->CancelLogin();
    ASSERT_TRUE(game.drive.Until([&] { return !game.host.Dump()["loading"].get<bool>(); }));
    game.drive.Frames(10);
    EXPECT_EQ(game.values().PlayerName, "Zoe Quinn");
    EXPECT_EQ(game.BackendName(), "Zoe Quinn");
    // The launch signed the player in without the social account, and the rejected attempt must
    // not have switched it on.
    EXPECT_FALSE(game.Player()["social"].get<bool>());
    // Its own social account logs in again as before.
    game.account().LoginWithFacebook();
    // Written in lower case on purpose: it is accepted as the same social account, and the stored
    // name keeps its capitals.
    ASSERT_TRUE(game.PickInDialog("zoe quinn"));
    // This time the end is seen from the social flag and the loading screen, not from a quit
    // request as after the first link.
    ASSERT_TRUE(game.drive.Until([&] {
      return game.Player()["social"].get<bool>() && !game.host.Dump()["loading"].get<bool>();
    }));
    game.drive.Frames(10);
    EXPECT_EQ(game.BackendName(), "Zoe Quinn");
  }
  Launch next(dir.Path());
  ASSERT_TRUE(next.drive.Ready());
  EXPECT_EQ(next.values().myPlayfabId, id);
  EXPECT_EQ(next.values().PlayerName, "Zoe Quinn");
  // After a rejected account and a repeated login, the progress is still what it was when the link
  // was made.
  EXPECT_EQ(next.values().totalCoin, before.at("TotalCoin").AsString());
}

TEST(AccountFlow, TheStatisticUpdatePostsItsNameAndValue) {
  testing_app::TempDir dir;
  Launch game(dir.Path());
  ASSERT_TRUE(game.drive.Ready());
  // Destroyed before `game`, so the account must be given the real backend again below.
  testing::RecordingGameBackend recording(game.host.world().mainThread());
  game.account().backend = &recording;
  std::vector<std::string> lines;
  engine::Log::SetDevelopment(true);
  engine::Log::SetSink([&](bool, std::string_view line) { lines.emplace_back(line); });
  bool called = false;
  // A negative value is used to show that it reaches the backend and the log unchanged.
  game.account().UpdateStat("FastShot", -77, [&](const services::EmptyResult&) { called = true; });
  // The answer comes through the main-thread queue, so frames have to run before the callback and
  // the log line can be expected.
  game.drive.Frames(2);
  // The sink refers to `lines`, which is destroyed before `game` shuts down, so it is removed
  // while both still exist.
  engine::Log::SetSink(nullptr);
  engine::Log::SetDevelopment(false);
  game.account().backend = services::GameBackend::DefaultInstance().get();
  ASSERT_EQ(recording.posted.size(), 1u);
  EXPECT_EQ(recording.posted[0].statisticName, "FastShot");
  EXPECT_EQ(recording.posted[0].value, -77);
  EXPECT_TRUE(called);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "UpdateStat => Success! (Statistic 'FastShot', value -77)"),
            lines.end());
}

TEST(AccountFlow, TheDevelopmentLogOfASignInAndLinkNeverCarriesTheIssuedToken) {
  testing_app::TempDir dir;
  // `lines` and the sink are set up before the launch and outlive it, so the sign-in, the link and
  // the shutdown are all recorded.
  std::vector<std::string> lines;
  engine::Log::SetDevelopment(true);
  engine::Log::SetSink([&](bool, std::string_view line) { lines.emplace_back(line); });
  std::string token;
  {
    Launch game(dir.Path());
    ASSERT_TRUE(game.drive.Ready());
    game.account().LoginWithFacebook();
    ASSERT_TRUE(game.PickInDialog("Chloe"));
    // The token exists only once the login has gone through, so it is waited for and copied before
    // the game closes.
    ASSERT_TRUE(
        game.drive.Until([&] { return game.account().social->CurrentAccessToken().has_value(); }));
    token = game.account().social->CurrentAccessToken()->tokenString;
    // A refused answer carrying the token goes to the log as well.
    platform::SocialAnswer refused;
    refused.kind = platform::SocialAnswerKind::Login;
    refused.error = "refused";
    refused.result = {{"access_token", token}, {"user_id", "me"}};
    // The token sits inside the answer's result fields, so this covers a log line written from the
    // answer as a whole and not only from its error text.
    game.account().ValidateResult(refused);
    ASSERT_TRUE(game.drive.Until([&] { return game.host.world().quitRequested; }));
  }
  engine::Log::SetSink(nullptr);
  engine::Log::SetDevelopment(false);
  // An empty search text is found at the start of any line, so the search below means something
  // only with a real token.
  ASSERT_FALSE(token.empty());
  // Without recorded lines the loop below would pass without checking anything.
  EXPECT_GT(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

}  // namespace
}  // namespace ringshot
