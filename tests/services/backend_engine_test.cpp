// The backend engine's accounts, links, names and sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "backend/account_rules.h"
#include "backend/sha256.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "tests/support/fake_social.h"
#include "tests/support/service_pump.h"

namespace ringshot::services {
namespace {
using testing::FakeSocial;
using testing::TempDir;

// Drives the SQLite backend engine directly, without a server. A sign-in by device or Facebook
// token yields a session ticket, and later calls pass that ticket to say whose account they act
// on. A refused call returns an error code, with details by field where the input was bad. Tests
// about threads, reopening or bulk import use a database file, the other engine tests one in
// memory. Facebook tokens come from a fake that tests fill, and session expiry follows a clock
// they move.
class BackendEngineTest : public ::testing::Test {
 protected:
  // Must stay above backend, whose initializer uses it. Tests keep this pointer to add tokens
  // after the engine is built.
  std::shared_ptr<FakeSocial> social = std::make_shared<FakeSocial>();
  SqliteBackendEngine backend{":memory:", BackendConfig{}, social, social};

  // Signs in where success is expected. A failure is recorded and an empty SignIn returned, so the
  // test goes on without reading a missing result. Tests that expect a refusal call
  // LoginWithDevice themselves.
  SignIn Device(const std::string& deviceId, bool create = true) {
    auto out = backend.LoginWithDevice({"TITLE", deviceId, create, {true, true}});
    EXPECT_TRUE(out.Ok()) << out.error.Report();
    return out.Ok() ? *out.result : SignIn{};
  }
};

TEST_F(BackendEngineTest, DeviceSignInCreatesOnlyWhenAskedAndReportsNewOnce) {
  auto unknown = backend.LoginWithDevice({"TITLE", "device-1", false, {}});
  ASSERT_FALSE(unknown.Ok());
  EXPECT_EQ(unknown.error.code, BackendErrorCode::AccountNotFound);
  EXPECT_FALSE(unknown.error.message.empty());
  EXPECT_TRUE(backend.ListPlayers().empty()) << "no account is made without the flag";

  auto first = Device("device-1");
  EXPECT_TRUE(first.result.newlyCreated);
  EXPECT_FALSE(first.result.playerId.empty());
  ASSERT_TRUE(first.result.profile.has_value());
  // A new account has a profile but no name in it, which is not the same as an empty name.
  EXPECT_FALSE(first.result.profile->displayName.has_value());

  auto again = Device("device-1");
  EXPECT_FALSE(again.result.newlyCreated);
  EXPECT_EQ(again.result.playerId, first.result.playerId);
  // The create flag matters just for an unknown device; a known one signs in without it.
  auto automatic = Device("device-1", /*create=*/false);
  EXPECT_FALSE(automatic.result.newlyCreated);
  EXPECT_EQ(automatic.result.playerId, first.result.playerId);
  EXPECT_NE(automatic.sessionTicket, first.sessionTicket) << "a session per sign-in";
}

TEST_F(BackendEngineTest, BadSignInInputIsRefusedWithDetails) {
  auto noTitle = backend.LoginWithDevice({"", "device-1", true, {}});
  EXPECT_EQ(noTitle.error.code, BackendErrorCode::InvalidTitleId);
  auto badDevice = backend.LoginWithDevice({"TITLE", "", true, {}});
  EXPECT_EQ(badDevice.error.code, BackendErrorCode::InvalidParams);
  // Details are keyed by the name of the offending field, and Report prints them as "deviceId: "
  // and the reason.
  EXPECT_EQ(badDevice.error.details.count("deviceId"), 1u);
  EXPECT_NE(badDevice.error.Report().find("deviceId: "), std::string::npos);
  // The fake was never given this token, so it stands for one the social service does not
  // recognise.
  auto badToken = backend.LoginWithFacebook({"TITLE", "forged", true, {}});
  EXPECT_EQ(badToken.error.code, BackendErrorCode::InvalidSocialToken);
}

// With the default config other tests sign in under "TITLE" or "T"; once a title is configured, a
// different one is refused. The config goes in at construction, so this test builds its own
// engine.
TEST(BackendTitleTest, AConfiguredTitleIdMustMatch) {
  BackendConfig config;
  config.titleId = "ABCD";
  SqliteBackendEngine backend(":memory:", config);
  EXPECT_EQ(backend.LoginWithDevice({"WXYZ", "d", true, {}}).error.code,
            BackendErrorCode::InvalidTitleId);
  EXPECT_TRUE(backend.LoginWithDevice({"ABCD", "d", true, {}}).Ok());
}

TEST_F(BackendEngineTest, FacebookSignInLinkAndConflicts) {
  // Token, Facebook account id, name: the id is what gets linked, and the token is how a caller
  // proves it.
  social->AddToken("tok-ann", "fb-ann", "Ann Lee");
  social->AddToken("tok-bob", "fb-bob", "Bob Ray");

  auto ann = Device("device-ann");
  auto link = backend.LinkFacebook(ann.sessionTicket, {"tok-ann", false});
  ASSERT_TRUE(link.Ok()) << link.error.Report();
  EXPECT_EQ(link.result->playerId, ann.result.playerId);
  EXPECT_TRUE(backend.LinkFacebook(ann.sessionTicket, {"tok-ann", false}).Ok()) << "already mine";

  // Creation is allowed here, yet the linked account is found first, so Ann gets her existing
  // player and not a second one.
  auto byFacebook = backend.LoginWithFacebook({"TITLE", "tok-ann", true, {}});
  ASSERT_TRUE(byFacebook.Ok());
  EXPECT_EQ(byFacebook.result->result.playerId, ann.result.playerId);
  EXPECT_FALSE(byFacebook.result->result.newlyCreated);

  // Another player may not take Ann's Facebook account without force.
  auto bob = Device("device-bob");
  auto stolen = backend.LinkFacebook(bob.sessionTicket, {"tok-ann", false});
  ASSERT_FALSE(stolen.Ok());
  EXPECT_EQ(stolen.error.code, BackendErrorCode::LinkedAccountAlreadyClaimed);
  // Reads Ann's side after the refusal: a failed claim must not have moved or removed her link.
  auto annAccount = backend.GetAccountInfo(ann.sessionTicket);
  EXPECT_EQ(annAccount.result->facebookId, "fb-ann");

  // One Facebook account per player.
  ASSERT_TRUE(backend.LinkFacebook(bob.sessionTicket, {"tok-bob", false}).Ok());
  // fb-bob2 belongs to nobody, so this refusal is about Bob already having a Facebook account. It
  // has its own code, apart from LinkedAccountAlreadyClaimed, where the Facebook account is the
  // one taken.
  social->AddToken("tok-bob2", "fb-bob2", "Bob Two");
  EXPECT_EQ(backend.LinkFacebook(bob.sessionTicket, {"tok-bob2", false}).error.code,
            BackendErrorCode::AccountAlreadyLinked);

  // A new Facebook player is created by the Facebook sign-in.
  social->AddToken("tok-cy", "fb-cy", "Cy");
  auto cy = backend.LoginWithFacebook({"TITLE", "tok-cy", true, {}});
  ASSERT_TRUE(cy.Ok());
  EXPECT_TRUE(cy.result->result.newlyCreated);
}

TEST_F(BackendEngineTest, DeviceLinkNeedsForceToMoveADeviceAndUnlinkIsOwnOnly) {
  auto ann = Device("device-ann");
  auto bob = Device("device-bob");
  auto noForce = backend.LinkDevice(bob.sessionTicket, {"device-ann", false});
  EXPECT_EQ(noForce.error.code, BackendErrorCode::LinkedAccountAlreadyClaimed);
  // A device linked to someone else counts as not linked for this caller, so Bob cannot cut Ann
  // off from hers.
  EXPECT_EQ(backend.UnlinkDevice(bob.sessionTicket, {"device-ann"}).error.code,
            BackendErrorCode::NotLinked);

  ASSERT_TRUE(backend.LinkDevice(bob.sessionTicket, {"device-ann", true}).Ok());
  // Signing in without the create flag rules out a new account: the device now leads to Bob, so
  // force moved the link from Ann.
  EXPECT_EQ(Device("device-ann", false).result.playerId, bob.result.playerId);

  ASSERT_TRUE(backend.UnlinkDevice(bob.sessionTicket, {"device-ann"}).Ok());
  // Called directly because the Device helper would record the expected refusal as a failure.
  auto after = backend.LoginWithDevice({"TITLE", "device-ann", false, {}});
  EXPECT_EQ(after.error.code, BackendErrorCode::AccountNotFound);
  // With create, the unlinked device starts a new guest account.
  auto fresh = Device("device-ann");
  EXPECT_TRUE(fresh.result.newlyCreated);
  EXPECT_NE(fresh.result.playerId, bob.result.playerId);
}

TEST_F(BackendEngineTest, EveryCallActsForItsSessionAlone) {
  auto ann = Device("device-ann");
  auto bob = Device("device-bob");
  ASSERT_TRUE(backend.UpdateDisplayName(ann.sessionTicket, "Ann Lee").Ok());
  ASSERT_TRUE(backend.UpdateDisplayName(bob.sessionTicket, "Guest12345").Ok());
  ASSERT_TRUE(backend.UpdatePlayerStatistics(bob.sessionTicket, {{"Trophies", 5}}).Ok());

  // The last entry is a genuine player id: naming a player must not work in place of holding a
  // ticket.
  const std::string forged[] = {"", "not-a-ticket", ann.result.playerId};
  for (const auto& ticket : forged) {
    SCOPED_TRACE(ticket);
    EXPECT_EQ(backend.UpdateDisplayName(ticket, "Hacker").error.code,
              BackendErrorCode::NotAuthenticated);
    EXPECT_EQ(backend.UpdatePlayerStatistics(ticket, {{"Trophies", 1000}}).error.code,
              BackendErrorCode::NotAuthenticated);
    EXPECT_EQ(backend.GetPlayerProfile(ticket).error.code, BackendErrorCode::NotAuthenticated);
    EXPECT_EQ(backend.GetLeaderboard(ticket, {"Trophies"}).error.code,
              BackendErrorCode::NotAuthenticated);
  }
  // The refused calls must also have changed nothing, so both names are read back through the real
  // tickets.
  EXPECT_EQ(backend.GetPlayerProfile(ann.sessionTicket).result->displayName, "Ann Lee");
  EXPECT_EQ(backend.GetPlayerProfile(bob.sessionTicket).result->displayName, "Guest12345");

  // Ending a session takes effect at once; the same ticket worked just above.
  backend.EndSession(ann.sessionTicket);
  EXPECT_EQ(backend.GetPlayerProfile(ann.sessionTicket).error.code,
            BackendErrorCode::NotAuthenticated);
}

TEST_F(BackendEngineTest, DisplayNamesFollowTheRules) {
  auto me = Device("device-1");
  struct Case {
    std::string name;
    bool accepted;
  };
  // Lengths are tried at both edges: "Al" and 50 letters pass, "A" and 51 do not. Letters outside
  // ASCII are fine. Refused are outer spaces, angle brackets, a semicolon, a tab, the invisible
  // characters U+202E (reverses text direction) and U+200B (zero width), and \xC3, which opens a
  // two-byte UTF-8 sequence that never ends.
  const Case cases[] = {
      {"Guest48213", true},
      {"Mary Ann O'Neil", true},
      {"José Álvarez", true},
      {"李小龙", true},
      {"Jean-Luc Picard.", true},
      {"Al", true},
      {std::string(50, 'a'), true},
      {"A", false},
      {std::string(51, 'a'), false},
      {"", false},
      {" Bob", false},
      {"Bob ", false},
      {"a<b>c", false},
      {"tab\there", false},
      {"rtl\u202Eevil", false},
      {"zero\u200Bwidth", false},
      {"bad\xC3", false},
      {"semi;colon", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = backend.UpdateDisplayName(me.sessionTicket, c.name);
    EXPECT_EQ(out.Ok(), c.accepted) << out.error.Report();
    if (out.Ok()) {
      // An accepted name comes back exactly as given; nothing is trimmed or rewritten.
      EXPECT_EQ(out.result->displayName, c.name);
    } else {
      EXPECT_EQ(out.error.code, BackendErrorCode::InvalidDisplayName);
      // The key is "DisplayName" with a capital, unlike "deviceId" above, and the lookup is
      // case-sensitive.
      EXPECT_EQ(out.error.details.count("DisplayName"), 1u);
    }
  }
}

TEST_F(BackendEngineTest, AvatarUrlsMustBeWebAddresses) {
  auto me = Device("device-1");
  EXPECT_TRUE(backend.UpdateAvatarUrl(me.sessionTicket, "https://cdn.example.com/a.png").Ok());
  // Two schemes other than web ones, a space inside the host, and nothing at all.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://a b", ""}) {
    EXPECT_EQ(backend.UpdateAvatarUrl(me.sessionTicket, bad).error.code,
              BackendErrorCode::InvalidAvatarUrl)
        << bad;
  }
  // The earlier good address is still there, so a refused one does not overwrite or clear it.
  auto info = backend.GetAccountInfo(me.sessionTicket);
  EXPECT_EQ(info.result->avatarUrl, "https://cdn.example.com/a.png");
}

TEST(BackendConcurrencyTest, ConcurrentFirstSignInsOfOneDeviceEndInOneAccount) {
  TempDir dir;
  SqliteBackendEngine backend(dir.File("backend.sqlite"));
  constexpr int kThreads = 8;
  std::vector<std::string> ids(kThreads);
  // int rather than bool on purpose: std::vector<bool> packs its elements into shared words, so
  // threads writing neighbouring flags would race. Separate int elements may be written at the
  // same time.
  std::vector<int> created(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run; each
    // thread writes just its own slots.
    threads.emplace_back([&, i] {
      auto out = backend.LoginWithDevice({"TITLE", "same-device", true, {}});
      if (out.Ok()) {
        ids[i] = out.result->result.playerId;
        created[i] = out.result->result.newlyCreated;
      }
    });
  }
  for (auto& t : threads) t.join();
  // A failed sign-in leaves its slot empty, so this also proves that all eight succeeded: seven
  // ids and one failure would give two distinct values, and eight failures a single empty one,
  // which the next check catches.
  std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_FALSE(distinct.begin()->empty());
  // However the threads interleave, exactly one may be told that it created the account.
  EXPECT_EQ(std::count(created.begin(), created.end(), 1), 1);
  EXPECT_EQ(backend.ListPlayers().size(), 1u);
}

}  // namespace
}  // namespace ringshot::services

namespace ringshot::services {
namespace {

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Sha256::Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Longer than one 64-byte block: 1000 bytes are 15 full blocks (960) and 40 more, so state has
  // to carry over from block to block.
  EXPECT_EQ(Sha256::Hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(BackendFileTest, DeviceIdsAreNotStoredInTheClear) {
  testing::TempDir dir;
  const std::string deviceId = "f3e1c0ffee-device-secret";
  {
    // The scope closes this engine before the next one opens the file, so the second sign-in
    // relies on what was stored.
    SqliteBackendEngine backend(dir.File("backend.sqlite"));
    ASSERT_TRUE(backend.LoginWithDevice({"T", deviceId, true, {}}).Ok());
  }
  {
    SqliteBackendEngine backend(dir.File("backend.sqlite"));
    // Without the create flag, success means the stored form still leads from the same device id
    // to its account.
    EXPECT_TRUE(backend.LoginWithDevice({"T", deviceId, false, {}}).Ok()) << "still signs in";
  }
  // SQLite's write-ahead log can hold pages not yet copied to the main file, so it is searched
  // too. If there is no log, the stream yields no bytes and the check passes.
  for (const char* file : {"backend.sqlite", "backend.sqlite-wal"}) {
    std::ifstream in(dir.File(file), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(deviceId), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace ringshot::services

namespace ringshot::services {
namespace {

// Sessions on a clock the test moves.
class BackendSessionTest : public ::testing::Test {
 protected:
  // Must stay above backend: the engine is built from Config(), whose clock function reads this
  // member.
  SessionPolicy::Clock::time_point now{};
  BackendConfig Config() {
    BackendConfig config;
    // One hour idle and three sessions per player keep the numbers small; the longest life is left
    // at its default.
    config.sessions.idleTimeout = std::chrono::hours(1);
    config.sessions.perPlayer = 3;
    config.sessions.now = [this] { return now; };
    return config;
  }
  SqliteBackendEngine backend{":memory:", Config()};
  // Returns an empty ticket on failure, which the engine treats as not signed in.
  std::string SignIn(const std::string& device) {
    auto in = backend.LoginWithDevice({"T", device, true, {}});
    EXPECT_TRUE(in.Ok()) << in.error.Report();
    return in.Ok() ? in.result->sessionTicket : "";
  }
  // Asking counts as use: a live session's idle time starts again from this call, so where a test
  // calls it changes what happens later.
  bool Live(const std::string& ticket) { return backend.GetPlayerProfile(ticket).Ok(); }
};

TEST_F(BackendSessionTest, AnIdleSessionExpiresAndAUsedOneLivesOn) {
  auto used = SignIn("device-1");
  auto idle = SignIn("device-2");
  now += std::chrono::minutes(40);
  // This check is what keeps the session going; the idle one is deliberately not touched until the
  // end.
  EXPECT_TRUE(Live(used));
  now += std::chrono::minutes(40);  // 80 minutes since the sign-in, 40 since its last use
  EXPECT_TRUE(Live(used));
  EXPECT_FALSE(Live(idle));
  EXPECT_EQ(backend.GetPlayerProfile(idle).error.code, BackendErrorCode::NotAuthenticated);
  // 61 minutes after the last use, just past the one-hour limit, so earlier use gives no lasting
  // credit.
  now += std::chrono::minutes(61);
  EXPECT_FALSE(Live(used));
}

TEST_F(BackendSessionTest, UseNeverKeepsASessionPastItsLongestLife) {
  // The default policy's longest life: 30 days, used every half hour all along.
  auto ticket = SignIn("device-1");
  const auto opened = now;
  // Stops half an hour short of the limit: 1439 steps of 30 minutes, or 719.5 hours, with each
  // check renewing the idle time.
  while (now - opened < std::chrono::hours(24 * 30) - std::chrono::minutes(30)) {
    now += std::chrono::minutes(30);
    ASSERT_TRUE(Live(ticket))
        << std::chrono::duration_cast<std::chrono::hours>(now - opened).count() << " h";
  }
  // Exactly 720 hours after the sign-in but 30 minutes after the last use, so idleness cannot be
  // the cause. The limit itself already counts as expired.
  now = opened + std::chrono::hours(24 * 30);
  EXPECT_FALSE(Live(ticket));
  now += std::chrono::minutes(1);
  EXPECT_FALSE(Live(ticket)) << "an ended session stays ended";
  EXPECT_TRUE(Live(SignIn("device-1")));
}

TEST_F(BackendSessionTest, APlayerKeepsOnlyTheNewestSessionsAndForgottenOnesAreSwept) {
  std::vector<std::string> tickets;
  for (int i = 0; i < 5; ++i) tickets.push_back(SignIn("device-1"));
  // The clock has not moved, so these two were ended by the newer sign-ins: five sessions with
  // room for three leave numbers 2, 3 and 4.
  EXPECT_FALSE(Live(tickets[0]));
  EXPECT_FALSE(Live(tickets[1]));
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(Live(tickets[i])) << i;
  for (int i = 0; i < 50; ++i) SignIn("guest-" + std::to_string(i));
  // Three sessions of device-1 and one for each of the 50 guests, who are separate players and so
  // do not push each other out.
  EXPECT_EQ(backend.LiveSessions(), 53u);
  now += std::chrono::hours(2);
  // After two hours all 53 are past the idle limit, and none of their tickets is presented again.
  // The count of one is this newcomer alone.
  SignIn("late-comer");
  EXPECT_EQ(backend.LiveSessions(), 1u) << "sessions nobody used again were dropped";
}

TEST(BackendStatisticNamesTest, OnlyConfiguredStatisticsAreKept) {
  BackendConfig config;
  // Added to the statistics the config starts with, not in place of them: Trophies stays valid,
  // and the error text below lists Trophies, FastShot, Coins in that order.
  config.statistics.push_back({"Coins", SortOrder::Descending});
  SqliteBackendEngine backend(":memory:", config);
  auto in = backend.LoginWithDevice({"T", "device-1", true, {}});
  // Refers into in, which therefore has to outlive each use of the ticket.
  const std::string& ticket = in.result->sessionTicket;
  EXPECT_TRUE(backend.UpdatePlayerStatistics(ticket, {{"Trophies", 3}, {"Coins", 9}}).Ok());

  // FastShot alone would be valid; Stat17 spoils the whole list. The stored map at the end has no
  // FastShot, so names are settled before anything is kept.
  auto unknown = backend.UpdatePlayerStatistics(ticket, {{"FastShot", -4}, {"Stat17", 1}});
  ASSERT_EQ(unknown.error.code, BackendErrorCode::InvalidStatistic);
  EXPECT_NE(unknown.error.message.find("Stat17"), std::string::npos) << unknown.error.message;
  EXPECT_NE(unknown.error.message.find("Trophies, FastShot, Coins"), std::string::npos);
  EXPECT_EQ(backend.PlayerRank("Stat17", in.result->result.playerId).error.code,
            BackendErrorCode::InvalidStatistic);
  auto stored = backend.ListPlayers().at(0).statistics;
  EXPECT_EQ(stored, (std::map<std::string, std::int32_t>{{"Coins", 9}, {"Trophies", 3}}))
      << "a refused list writes nothing of it";
}

TEST(BackendRosterTest, ListsAHundredThousandPlayersWithTheirStatistics) {
  testing::TempDir dir;
  SqliteBackendEngine backend(dir.File("backend.sqlite"));
  constexpr int kPlayers = 100000;
  std::vector<ImportedPlayer> players;
  players.reserve(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    std::vector<StatisticUpdate> stats = {{"Trophies", i}};
    // Odd players get a second statistic and even ones do not, so a listing that attached rows to
    // the wrong player would show up: player 7 must have both, player 8 just Trophies.
    if (i % 2) stats.push_back({"FastShot", -i});
    players.push_back({"P" + std::to_string(1000000 + i), std::nullopt, std::nullopt, stats});
  }
  ASSERT_TRUE(backend.ImportPlayers(players).Ok());
  auto listed = backend.ListPlayers();
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kPlayers));
  // Ids run from P1000000 to P1099999, all of one length, so sorting them as text gives the import
  // order and index 7 is the player made with i = 7.
  EXPECT_EQ(listed[7].playerId, "P1000007");
  EXPECT_EQ(listed[7].statistics,
            (std::map<std::string, std::int32_t>{{"FastShot", -7}, {"Trophies", 7}}));
  EXPECT_EQ(listed[8].statistics, (std::map<std::string, std::int32_t>{{"Trophies", 8}}));
}

}  // namespace
}  // namespace ringshot::services
