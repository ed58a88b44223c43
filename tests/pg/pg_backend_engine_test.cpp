// The backend engine's contract on SQLite and PostgreSQL alike, and what only a shared PostgreSQL
// world does: sessions and ranks across server instances.
#include "server/pg/pg_backend_engine.h"
#include "tests/support/propagation_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <pqxx/pqxx>
#include <thread>

#include "backend/sha256.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "tests/pg/pg_environment.h"
#include "tests/support/fake_social.h"

namespace ringshot::server::pg {
namespace {
using namespace services;
using testing::FakeSocial;
using testing::Store;

// Checks sign-in, linking, statistics, boards and sessions through the BackendEngine interface on
// both stores, then checks on PostgreSQL alone what several engines on one database owe each
// other. A typical test signs devices in, uses the returned tickets to post values, and compares
// ranks and pages with an order worked out by hand. Changes that must travel between engines are
// polled for until a deadline, because an acknowledged write may reach the other engine a little
// later. The last tests cut connections or use a dead address, and expect errors as results.
class BackendContract : public ::testing::TestWithParam<Store> {
 protected:
  // Declared before the engine because Make reads it while the fixture is being built. Destruction
  // runs in reverse, so the engine goes before the location and the social fake it was given.
  testing::StoreLocation where{GetParam()};
  std::shared_ptr<FakeSocial> social = std::make_shared<FakeSocial>();
  // A second call opens another engine on the same store, since the location stays the same. Tests
  // use this to act as a second instance, or to reopen the store with a different configuration.
  // The one fake fills both social parameters.
  std::unique_ptr<BackendEngine> Make(BackendConfig config = {}) {
    if (where.kind == Store::Sqlite) {
      return std::make_unique<SqliteBackendEngine>(where.SqliteFile("backend.sqlite"), config,
                                                   social, social);
    }
    return std::make_unique<PgBackendEngine>(where.url, config, social, social);
  }
  std::unique_ptr<BackendEngine> backend = Make();

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // sign-in the caller gets a default SignIn and carries on, so one failure here can cause more
  // further down the test.
  SignIn Device(const std::string& deviceId, bool create = true) {
    auto out = backend->LoginWithDevice({"TITLE", deviceId, create, {true, true}});
    EXPECT_TRUE(out.Ok()) << out.error.Report();
    return out.Ok() ? *out.result : SignIn{};
  }
  // ASSERT leaves only this helper, not the test that called it, so a failed post is reported
  // while the test goes on.
  void Post(const SignIn& who, const std::string& statistic, std::int32_t value) {
    auto out = backend->UpdatePlayerStatistics(who.sessionTicket, {{statistic, value}});
    ASSERT_TRUE(out.Ok()) << out.error.Report();
  }
};

TEST_P(BackendContract, DeviceSignInCreatesOnlyWhenAskedAndFindsTheSamePlayerAgain) {
  ASSERT_TRUE(backend->Ok()) << backend->OpenError();
  // With the create flag false, an unknown device must give an error and also leave no player
  // behind, which the empty list confirms.
  auto unknown = backend->LoginWithDevice({"TITLE", "device-1", false, {}});
  EXPECT_EQ(unknown.error.code, BackendErrorCode::AccountNotFound);
  EXPECT_TRUE(backend->ListPlayers().empty());

  auto first = Device("device-1");
  EXPECT_TRUE(first.result.newlyCreated);
  ASSERT_TRUE(first.result.profile.has_value());
  // Signing in again with create false proves the account is found rather than made. The player id
  // stays the same while the ticket differs, so one player can hold several sessions.
  auto again = Device("device-1", false);
  EXPECT_FALSE(again.result.newlyCreated);
  EXPECT_EQ(again.result.playerId, first.result.playerId);
  EXPECT_NE(again.sessionTicket, first.sessionTicket);
  EXPECT_EQ(backend->ListPlayers().size(), 1u);

  EXPECT_EQ(backend->LoginWithDevice({"", "d", true, {}}).error.code,
            BackendErrorCode::InvalidTitleId);
  EXPECT_EQ(backend->LoginWithDevice({"TITLE", "", true, {}}).error.code,
            BackendErrorCode::InvalidParams);
  EXPECT_EQ(backend->GetAccountInfo("forged").error.code, BackendErrorCode::NotAuthenticated);
}

TEST_P(BackendContract, FirstSignInsOfOneDeviceRacingEndInOneAccount) {
  std::vector<std::future<SignIn>> racing;
  for (int i = 0; i < 6; ++i) {
    // The async policy starts each sign-in without waiting for get(); the default policy could
    // defer them all and run them one after another, with no race to test.
    racing.push_back(std::async(std::launch::async, [&] { return Device("racer"); }));
  }
  std::set<std::string> players;
  // The set folds equal ids together, so six sign-ins that agree leave one entry. The player list
  // is checked as well, because a losing sign-in could return the right id and still leave a spare
  // account in the store.
  for (auto& r : racing) players.insert(r.get().result.playerId);
  EXPECT_EQ(players.size(), 1u);
  EXPECT_EQ(backend->ListPlayers().size(), 1u);
}

TEST_P(BackendContract, DeviceAndFacebookLinksFollowTheClaimRules) {
  social->AddToken("tok-a", "fb-a", "Ann");
  auto ann = Device("dev-a");
  auto bob = Device("dev-b");

  // The flag after the device id forces the claim. Without it a device held by ann is refused to
  // bob; with it the link moves to him, and ann's open session still works below.
  EXPECT_EQ(backend->LinkDevice(bob.sessionTicket, {"dev-a", false}).error.code,
            BackendErrorCode::LinkedAccountAlreadyClaimed);
  ASSERT_TRUE(backend->LinkDevice(bob.sessionTicket, {"dev-a", true}).Ok());
  EXPECT_EQ(Device("dev-a", false).result.playerId, bob.result.playerId) << "forced: it moved";
  ASSERT_TRUE(backend->UnlinkDevice(bob.sessionTicket, {"dev-a"}).Ok());
  // The first unlink removed the link, so repeating it reports NotLinked instead of passing
  // silently.
  EXPECT_EQ(backend->UnlinkDevice(bob.sessionTicket, {"dev-a"}).error.code,
            BackendErrorCode::NotLinked);

  EXPECT_EQ(backend->LinkFacebook(ann.sessionTicket, {"forged", false}).error.code,
            BackendErrorCode::InvalidSocialToken);
  ASSERT_TRUE(backend->LinkFacebook(ann.sessionTicket, {"tok-a", false}).Ok());
  EXPECT_EQ(backend->GetAccountInfo(ann.sessionTicket).result->facebookId, "fb-a");
  EXPECT_EQ(backend->LinkFacebook(bob.sessionTicket, {"tok-a", false}).error.code,
            BackendErrorCode::LinkedAccountAlreadyClaimed);
  // Ann's only device has moved away, so with create false this sign-in can find her only through
  // the Facebook link made just above.
  auto viaFacebook = backend->LoginWithFacebook({"TITLE", "tok-a", false, {}});
  ASSERT_TRUE(viaFacebook.Ok()) << viaFacebook.error.Report();
  EXPECT_EQ(viaFacebook.result->result.playerId, ann.result.playerId);

  social->AddToken("tok-a2", "fb-a2", "Ann again");
  // This account is free, but ann already has one: AccountAlreadyLinked concerns the player's own
  // link, while LinkedAccountAlreadyClaimed means that another player holds the account.
  EXPECT_EQ(backend->LinkFacebook(ann.sessionTicket, {"tok-a2", false}).error.code,
            BackendErrorCode::AccountAlreadyLinked);
}

TEST_P(BackendContract, BoardsAndRanksOrderByValueThenByWhoReachedItFirst) {
  auto a = Device("a"), b = Device("b"), c = Device("c"), d = Device("d");
  ASSERT_TRUE(backend->UpdateDisplayName(a.sessionTicket, "Alpha").Ok());
  Post(b, "Trophies", 50);
  Post(a, "Trophies", 50);  // equal to b, later: below b
  Post(c, "Trophies", 70);
  Post(d, "Trophies", 10);
  Post(b, "Trophies", 50);  // unchanged: keeps its place
  Post(a, "FastShot", 900);
  Post(b, "FastShot", 400);  // ascending: lower is better

  auto board = backend->GetLeaderboard(a.sessionTicket, {"Trophies", 0, 100});
  ASSERT_TRUE(board.Ok()) << board.error.Report();
  std::vector<std::string> order;
  for (const auto& row : board.result->leaderboard) order.push_back(row.playerId);
  // Worked out from the posts: c has 70, b and a both have 50 with b there first, and d has 10,
  // giving c, b, a, d. If b's repeated 50 counted as a new arrival, a would move above b.
  EXPECT_EQ(order, (std::vector<std::string>{c.result.playerId, b.result.playerId,
                                             a.result.playerId, d.result.playerId}));
  EXPECT_EQ(board.result->leaderboard[2].displayName, "Alpha");
  // Positions count from zero, so the third row has position 2.
  EXPECT_EQ(board.result->leaderboard[2].position, 2);

  struct Case {
    const char* statistic;
    const SignIn* who;
    std::int32_t position, value;
  };
  // Equal values do not share a position: b and a both hold 50 yet stand at 1 and 2. On FastShot
  // the lower value leads, so b's 400 is at 0 and a's 900 at 1.
  for (const Case& k :
       {Case{"Trophies", &c, 0, 70}, Case{"Trophies", &b, 1, 50}, Case{"Trophies", &a, 2, 50},
        Case{"Trophies", &d, 3, 10}, Case{"FastShot", &b, 0, 400}, Case{"FastShot", &a, 1, 900}}) {
    auto rank = backend->GetPlayerRank(k.who->sessionTicket, {k.statistic, ""});
    ASSERT_TRUE(rank.Ok()) << rank.error.Report();
    EXPECT_EQ(rank.result->position, k.position) << k.statistic << " " << k.value;
    EXPECT_EQ(rank.result->statValue, k.value);
  }
  // Player c posted no FastShot value, which is NotRanked. A statistic name that is not configured
  // is a different error, for reads and posts alike.
  EXPECT_EQ(backend->PlayerRank("FastShot", c.result.playerId).error.code,
            BackendErrorCode::NotRanked);
  EXPECT_EQ(backend->GetLeaderboard(a.sessionTicket, {"Nope", 0, 10}).error.code,
            BackendErrorCode::InvalidStatistic);
  EXPECT_EQ(backend->UpdatePlayerStatistics(a.sessionTicket, {{"Nope", 1}}).error.code,
            BackendErrorCode::InvalidStatistic);
  // The page read above is kept; a post moves it at once for the poster.
  Post(d, "Trophies", 100);
  auto moved = backend->GetLeaderboard(d.sessionTicket, {"Trophies", 0, 100});
  ASSERT_TRUE(moved.Ok());
  EXPECT_EQ(moved.result->leaderboard.front().playerId, d.result.playerId);
  Post(d, "Trophies", 10);
  // With d back at 10 the order is again c, b, a, d. A page of two starting at position 1
  // therefore holds b and a.
  auto page = backend->Leaderboard({"Trophies", 1, 2});
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.result->leaderboard.size(), 2u);
  EXPECT_EQ(page.result->leaderboard[0].playerId, b.result.playerId);
}

// Pages keep the names and pictures they show; a change made through another engine on the same
// store reaches this one's pages all the same (at once on SQLite, as soon as the change is heard
// of on PostgreSQL).
TEST_P(BackendContract, ANameOrPictureChangedThroughAnotherEngineShowsOnThisOnesPages) {
  // This engine only reads in this test; the fixture's engine makes all the changes, so whatever
  // the reader shows must have come through the store.
  auto other = Make();
  auto a = Device("a"), b = Device("b");
  ASSERT_TRUE(backend->UpdateDisplayName(a.sessionTicket, "Alpha").Ok());
  ASSERT_TRUE(backend->UpdateAvatarUrl(b.sessionTicket, "https://pictures.example/b1.png").Ok());
  Post(a, "Trophies", 50);
  Post(b, "Trophies", 40);
  // A page that cannot be read is reported and yields no rows. That matches none of the wanted
  // lists, so polling carries on until its deadline.
  auto rowsOn = [&](BackendEngine& engine) {
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows;
    auto page = engine.Leaderboard({"Trophies", 0, 10});
    EXPECT_TRUE(page.Ok()) << page.error.Report();
    if (page.Ok()) {
      for (const auto& row : page.result->leaderboard) {
        rows.emplace_back(row.profile.displayName, row.profile.avatarUrl);
      }
    }
    return rows;
  };
  using Rows = decltype(rowsOn(*other));
  // Reads until the rows match or the bound has passed, then returns the last rows seen rather
  // than a yes or no, so a failed comparison prints what the page really showed. The deadline
  // starts when this is called, just after the change was acknowledged.
  const auto eventually = [&](const Rows& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kPropagationBound;
    Rows seen = rowsOn(*other);
    while (seen != wanted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
      seen = rowsOn(*other);
    }
    return seen;
  };
  // Player a leads with 50 and has a name but no picture; b follows with 40 and has a picture but
  // no name. Fields not set must come back as nullopt, not as empty text.
  const Rows before{{"Alpha", std::nullopt}, {std::nullopt, "https://pictures.example/b1.png"}};
  ASSERT_EQ(eventually(before), before);

  // A page served again from what is kept, then the name changed through the other engine.
  ASSERT_EQ(rowsOn(*other), before);
  // A rename changes no statistic, so order and values stay as they were. A reader that refreshed
  // its pages only after posts would go on showing "Alpha".
  ASSERT_TRUE(backend->UpdateDisplayName(a.sessionTicket, "Beta").Ok());
  const Rows renamed{{"Beta", std::nullopt}, {std::nullopt, "https://pictures.example/b1.png"}};
  EXPECT_EQ(eventually(renamed), renamed);

  ASSERT_TRUE(backend->UpdateAvatarUrl(b.sessionTicket, "https://pictures.example/b2.png").Ok());
  const Rows repictured{{"Beta", std::nullopt}, {std::nullopt, "https://pictures.example/b2.png"}};
  EXPECT_EQ(eventually(repictured), repictured);
}

TEST_P(BackendContract, ThePageAroundAPlayerIsTheBoardsOwnRowsCentredOnThemAndKeptFull) {
  // Twelve players in board order, three of them tied at 70 in the order they reached it.
  const std::vector<std::int32_t> values{100, 90, 80, 70, 70, 70, 60, 50, 40, 30, 20, 10};
  std::vector<ImportedPlayer> players;
  // Ids run from P10 to P21, so a board index plus ten gives the id: index 6, with 60 points, is
  // P16. Two digits throughout keep text order equal to board order.
  for (std::size_t i = 0; i < values.size(); ++i) {
    players.push_back({"P" + std::to_string(10 + i),
                       "Player " + std::to_string(i),
                       std::nullopt,
                       {{"Trophies", values[i]}}});
  }
  ASSERT_TRUE(backend->ImportPlayers(players).Ok());
  auto viewer = Device("viewer");
  auto board = backend->GetLeaderboard(viewer.sessionTicket, {"Trophies", 0, 100});
  ASSERT_TRUE(board.Ok()) << board.error.Report();
  // The viewer has a session but no value yet, so the board holds just the twelve imported
  // players.
  ASSERT_EQ(board.result->leaderboard.size(), values.size());

  struct Case {
    const char* what;
    std::size_t player;  // index into the board
    std::int32_t count;
    std::int32_t first;  // the board position the page starts at
    std::size_t rows;
  };
  // The page starts (count - 1) / 2 rows above the player and is then shifted to stay on the
  // board. Index 6 with count 5 starts at 6 - 2 = 4. Index 1 would start at -1, so it starts at 0.
  // Index 10 would start at 8 and run past the twelfth row, so it starts at 12 - 5 = 7. With count
  // 4, index 6 starts at 5, leaving one row above and two below.
  for (const Case& k : {Case{"in the middle", 6, 5, 4, 5}, Case{"at the top", 1, 5, 0, 5},
                        Case{"first of all", 0, 3, 0, 3}, Case{"at the bottom", 10, 5, 7, 5},
                        Case{"last of all", 11, 3, 9, 3}, Case{"among ties", 4, 5, 2, 5},
                        Case{"an even page, its extra row below", 6, 4, 5, 4},
                        Case{"a board smaller than the page", 6, 20, 0, 12},
                        Case{"alone", 3, 1, 3, 1}, Case{"no rows asked for", 6, 0, 0, 0}}) {
    SCOPED_TRACE(k.what);
    const std::string id = players[k.player].playerId;
    auto around = backend->GetLeaderboardAroundPlayer(viewer.sessionTicket,
                                                      {"Trophies", k.count, id, {true, true}});
    ASSERT_TRUE(around.Ok()) << around.error.Report();
    const auto& rows = around.result->leaderboard;
    ASSERT_EQ(rows.size(), k.rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The board page starts at position 0, so its index is also a position and row i must equal
      // board row first + i. This catches ties that the two calls order differently.
      const LeaderboardRow& expected = board.result->leaderboard[k.first + i];
      EXPECT_EQ(rows[i].position, expected.position);
      EXPECT_EQ(rows[i].playerId, expected.playerId);
      EXPECT_EQ(rows[i].statValue, expected.statValue);
      EXPECT_EQ(rows[i].displayName, expected.displayName);
      EXPECT_EQ(rows[i].profile.displayName, expected.displayName);
    }
    // A page of no rows is a valid answer and cannot contain the player, so the search is skipped
    // for it.
    if (k.rows > 0) {
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                              [&](const LeaderboardRow& r) { return r.playerId == id; }));
    }
  }
  // The profile's constraints hold as on the board.
  auto plain = backend->GetLeaderboardAroundPlayer(viewer.sessionTicket,
                                                   {"Trophies", 3, "P16", {false, false}});
  ASSERT_TRUE(plain.Ok()) << plain.error.Report();
  // The first row is P15, who was imported with a name, so the name is missing only because the
  // constraints left it out.
  EXPECT_FALSE(plain.result->leaderboard[0].profile.displayName.has_value());

  // An empty id is the session's player; unranked, that player gets the rank's own error.
  auto unranked =
      backend->GetLeaderboardAroundPlayer(viewer.sessionTicket, {"Trophies", 5, "", {}});
  EXPECT_EQ(unranked.error.code, BackendErrorCode::NotRanked);
  // The message is compared as well as the code, so a caller cannot tell which of the two calls
  // refused an unranked player.
  EXPECT_EQ(unranked.error.message,
            backend->GetPlayerRank(viewer.sessionTicket, {"Trophies", ""}).error.message);
  EXPECT_EQ(backend->GetLeaderboardAroundPlayer(viewer.sessionTicket, {"Trophies", 5, "nobody", {}})
                .error.code,
            BackendErrorCode::NotRanked);
  Post(viewer, "Trophies", 65);  // between the ties' 70s and 60
  auto mine = backend->GetLeaderboardAroundPlayer(viewer.sessionTicket, {"Trophies", 3, "", {}});
  ASSERT_TRUE(mine.Ok()) << mine.error.Report();
  ASSERT_EQ(mine.result->leaderboard.size(), 3u);
  EXPECT_EQ(mine.result->leaderboard[1].playerId, viewer.result.playerId);
  // Six values lie above 65 (100, 90, 80 and three 70s), so the viewer stands at position 6. The
  // row above is P15, the last of the tied players, and the row below is P16 with 60.
  EXPECT_EQ(mine.result->leaderboard[1].position, 6);
  EXPECT_EQ(mine.result->leaderboard[0].playerId, "P15");
  EXPECT_EQ(mine.result->leaderboard[2].playerId, "P16");

  // The viewer is ranked by now, so NotRanked can no longer be the reason and the count itself
  // must be refused. Counts of 0 and 20 were accepted above, while 101 and -1 are not.
  EXPECT_EQ(backend->GetLeaderboardAroundPlayer(viewer.sessionTicket, {"Trophies", 101, "", {}})
                .error.code,
            BackendErrorCode::InvalidParams);
  EXPECT_EQ(backend->GetLeaderboardAroundPlayer(viewer.sessionTicket, {"Trophies", -1, "", {}})
                .error.code,
            BackendErrorCode::InvalidParams);
  EXPECT_EQ(
      backend->GetLeaderboardAroundPlayer(viewer.sessionTicket, {"Nope", 5, "", {}}).error.code,
      BackendErrorCode::InvalidStatistic);
  EXPECT_EQ(backend->GetLeaderboardAroundPlayer("forged", {"Trophies", 5, "", {}}).error.code,
            BackendErrorCode::NotAuthenticated);
}

TEST_P(BackendContract, UpdatesInFlightAreAllAcknowledgedAndRanked) {
  std::vector<SignIn> players;
  for (int i = 0; i < 20; ++i) players.push_back(Device("many-" + std::to_string(i)));
  // Sized once and not grown afterwards, because the callbacks keep a reference to the vector and
  // an index into it. A promise can be set only once, so each update must be answered exactly
  // once.
  std::vector<std::promise<BackendOutcome<EmptyResult>>> acks(players.size());
  for (std::size_t i = 0; i < players.size(); ++i) {
    backend->SubmitPlayerStatistics(players[i].sessionTicket,
                                    {{"Trophies", static_cast<std::int32_t>(i)}},
                                    [&acks, i](const auto& o) { acks[i].set_value(o); });
  }
  // Waiting for each promise means all twenty values are acknowledged before any rank is read. The
  // last player posted 19, the highest, and so must be at position 0.
  for (auto& ack : acks) EXPECT_TRUE(ack.get_future().get().Ok());
  auto top = backend->PlayerRank("Trophies", players.back().result.playerId);
  ASSERT_TRUE(top.Ok()) << top.error.Report();
  EXPECT_EQ(top.result->position, 0);

  // One statistic twice, in one call and across calls in flight together: the later one stands,
  // stored after the earlier, so it ranks below an equal value reached before it.
  const auto& first = players[5];  // holds 5 from above
  const auto& twice = players[6];
  std::promise<BackendOutcome<EmptyResult>> a, b;
  // Within this call 60 comes first and 5 second, so 5 is the value that stands. The next call is
  // sent without waiting for this one, so the two may be in flight together.
  backend->SubmitPlayerStatistics(twice.sessionTicket, {{"Trophies", 60}, {"Trophies", 5}},
                                  [&a](const auto& o) { a.set_value(o); });
  backend->SubmitPlayerStatistics(twice.sessionTicket, {{"Trophies", 70}},
                                  [&b](const auto& o) { b.set_value(o); });
  ASSERT_TRUE(a.get_future().get().Ok());
  ASSERT_TRUE(b.get_future().get().Ok());
  // Both answers are in before this post, so it is certainly the last. It takes the player from 70
  // back to 5, which counts as reaching 5 anew.
  ASSERT_TRUE(backend->UpdatePlayerStatistics(twice.sessionTicket, {{"Trophies", 5}}).Ok());
  auto earlier = backend->PlayerRank("Trophies", first.result.playerId);
  auto later = backend->PlayerRank("Trophies", twice.result.playerId);
  ASSERT_TRUE(earlier.Ok() && later.Ok());
  EXPECT_EQ(later.result->statValue, 5);
  // Players 7 to 19 still hold 7 to 19, thirteen values above 5. The earlier holder of 5 is
  // therefore at position 13 and the later one at 14.
  EXPECT_EQ(later.result->position, earlier.result->position + 1);
}

TEST_P(BackendContract, AnEndedSessionIsRefused) {
  auto a = Device("a");
  // The ticket is used once before it is ended, so an engine that remembers accepted tickets must
  // forget this one too.
  ASSERT_TRUE(backend->GetAccountInfo(a.sessionTicket).Ok());
  backend->EndSession(a.sessionTicket);
  EXPECT_EQ(backend->GetAccountInfo(a.sessionTicket).error.code,
            BackendErrorCode::NotAuthenticated);
}

TEST_P(BackendContract, AStatisticWhoseOrderChangesIsRankedTheNewWayAfterReopening) {
  auto a = Device("a"), b = Device("b");
  Post(a, "Trophies", 5);
  Post(b, "Trophies", 9);
  ASSERT_EQ(backend->PlayerRank("Trophies", b.result.playerId).result->position, 0);
  // Closes the old engine before the new one opens. Assigning the result of Make directly would
  // build the new engine while the old one still had the store open.
  backend.reset();
  BackendConfig ascending;
  ascending.statistics = {{"Trophies", SortOrder::Ascending}};
  backend = Make(ascending);
  ASSERT_TRUE(backend->Ok()) << backend->OpenError();
  // The values are unchanged, but ascending order puts 5 before 9, so the leader is now a. Rank
  // and board are separate calls and both must follow the new order.
  EXPECT_EQ(backend->PlayerRank("Trophies", a.result.playerId).result->position, 0);
  auto board = backend->Leaderboard({"Trophies", 0, 10});
  ASSERT_TRUE(board.Ok());
  ASSERT_EQ(board.result->leaderboard.size(), 2u);
  EXPECT_EQ(board.result->leaderboard[0].playerId, a.result.playerId);
  EXPECT_EQ(board.result->leaderboard[0].statValue, 5);
}

INSTANTIATE_TEST_SUITE_P(Stores, BackendContract, ::testing::Values(Store::Sqlite, Store::Postgres),
                         testing::StoreName);

// ---- PostgreSQL only: one world, several instances.

class SharedWorld : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so each asks for its own database. Engines opened on
  // this URL within one test share that database, as several servers would.
  std::string url = testing::FreshDatabaseUrl();
};

TEST_F(SharedWorld, InstancesAcceptEachOthersTicketsAndKeepOnlyTheirDigests) {
  PgBackendEngine one(url), two(url);
  ASSERT_TRUE(one.Ok()) << one.OpenError();
  ASSERT_TRUE(two.Ok()) << two.OpenError();
  auto signIn = one.LoginWithDevice({"TITLE", "device", true, {}});
  ASSERT_TRUE(signIn.Ok()) << signIn.error.Report();
  const std::string ticket = signIn.result->sessionTicket;
  // The second engine did not issue this ticket, so it has to find the session in the database.
  // Having accepted it, it counts one live session of its own.
  auto there = two.GetAccountInfo(ticket);
  ASSERT_TRUE(there.Ok()) << there.error.Report();
  EXPECT_EQ(there.result->playerId, signIn.result->result.playerId);
  EXPECT_EQ(two.LiveSessions(), 1u);

  pqxx::connection db(url);
  pqxx::nontransaction tx(db);
  // Reads the table directly: searching for the ticket itself finds nothing, and searching for its
  // SHA-256 in hex finds one row. The stored value alone cannot be presented as a ticket.
  EXPECT_EQ(tx.exec_params1("SELECT count(*) FROM sessions WHERE digest = $1", ticket)[0].as<int>(),
            0);
  EXPECT_EQ(tx.exec_params1("SELECT count(*) FROM sessions WHERE digest = $1",
                            Sha256::Hex(ticket))[0]
                .as<int>(),
            1);

  // Ended on one instance: refused there at once, and on the other as soon as it hears of it.
  two.EndSession(ticket);
  EXPECT_EQ(two.GetAccountInfo(ticket).error.code, BackendErrorCode::NotAuthenticated);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The first engine may go on accepting the ticket until it hears of the end. Any error stops the
  // loop, so the check after it makes sure that the error is the right one.
  while (one.GetAccountInfo(ticket).Ok() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(one.GetAccountInfo(ticket).error.code, BackendErrorCode::NotAuthenticated);
}

TEST_F(SharedWorld, IdleSessionsAndSessionsBeyondThePlayersLimitEnd) {
  BackendConfig config;
  // Three sign-ins of one device against a limit of two: the third ends the oldest session, so
  // ticket 0 is refused while ticket 2 still works.
  config.sessions.perPlayer = 2;
  PgBackendEngine backend(url, config);
  std::vector<std::string> tickets;
  for (int i = 0; i < 3; ++i) {
    tickets.push_back(backend.LoginWithDevice({"TITLE", "d", true, {}}).result->sessionTicket);
  }
  EXPECT_EQ(backend.GetAccountInfo(tickets[0]).error.code, BackendErrorCode::NotAuthenticated)
      << "the oldest went";
  EXPECT_TRUE(backend.GetAccountInfo(tickets[2]).Ok());

  BackendConfig idle;
  // With no idle time allowed, the session has expired by its first use, so the test needs no
  // waiting.
  idle.sessions.idleTimeout = std::chrono::seconds(0);
  PgBackendEngine strict(url, idle);
  auto ticket = strict.LoginWithDevice({"TITLE", "d", true, {}}).result->sessionTicket;
  EXPECT_EQ(strict.GetAccountInfo(ticket).error.code, BackendErrorCode::NotAuthenticated);
}

TEST_F(SharedWorld, AStatisticPostedToOneInstanceIsRankedByTheOther) {
  PgBackendEngine one(url), two(url);
  ASSERT_TRUE(one.Ok()) << one.OpenError();
  ASSERT_TRUE(two.Ok()) << two.OpenError();
  auto rival = one.LoginWithDevice({"TITLE", "rival", true, {}}).result;
  ASSERT_TRUE(one.UpdatePlayerStatistics(rival->sessionTicket, {{"Trophies", 40}}).Ok());
  // This player signs in on the second engine but posts through the first, so the first must
  // accept a ticket it did not issue.
  auto me = two.LoginWithDevice({"TITLE", "me", true, {}}).result;
  ASSERT_TRUE(me.has_value());

  for (std::int32_t value : {30, 55}) {
    ASSERT_TRUE(one.UpdatePlayerStatistics(me->sessionTicket, {{"Trophies", value}}).Ok());
    const auto acknowledged = std::chrono::steady_clock::now();
    // The rival holds 40, so 30 ranks below it at position 1 and 55 above it at position 0. The
    // second value makes the reader move a player it has already ranked.
    const std::int32_t expected = value > 40 ? 0 : 1;
    bool seen = false;
    while (!seen &&
           std::chrono::steady_clock::now() - acknowledged < ringshot::testing::kPropagationBound) {
      auto rank = two.PlayerRank("Trophies", me->result.playerId);
      // Value and position must be right in the same answer; a new value still at its old position
      // does not count as seen.
      seen = rank.Ok() && rank.result->statValue == value && rank.result->position == expected;
      if (!seen) std::this_thread::yield();
    }
    EXPECT_TRUE(seen) << "instance two did not rank " << value << " within the bound";
    // Once the rank has arrived the board is read without further polling, so the page must
    // already agree with it.
    auto board = two.GetLeaderboard(me->sessionTicket, {"Trophies", 0, 10});
    ASSERT_TRUE(board.Ok());
    ASSERT_EQ(board.result->leaderboard.size(), 2u);
    EXPECT_EQ(board.result->leaderboard[static_cast<std::size_t>(expected)].playerId,
              me->result.playerId);
  }
}

TEST_F(SharedWorld, AnInstanceStartedLaterRanksWhatIsAlreadyStored) {
  std::string player;
  {
    // The inner scope destroys this engine before the next one opens, so nothing but the stored
    // rows can carry the value across. The id is copied out for the same reason.
    PgBackendEngine first(url);
    auto who = first.LoginWithDevice({"TITLE", "early", true, {}}).result;
    ASSERT_TRUE(first.UpdatePlayerStatistics(who->sessionTicket, {{"FastShot", 321}}).Ok());
    player = who->result.playerId;
  }
  PgBackendEngine later(url);
  // Asked once without polling: stored values must be ranked by the time a new engine answers, not
  // some time later.
  auto rank = later.PlayerRank("FastShot", player);
  ASSERT_TRUE(rank.Ok()) << rank.error.Report();
  EXPECT_EQ(rank.result->statValue, 321);
}

TEST_F(SharedWorld, LostConnectionsAreOpenedAgainAndRanksStillTravel) {
  PgBackendEngine one(url), two(url);
  auto me = one.LoginWithDevice({"TITLE", "me", true, {}}).result;
  ASSERT_TRUE(me.has_value());
  {
    // Every connection of both instances is cut, as a database restart would.
    pqxx::connection admin(url);
    pqxx::nontransaction tx(admin);
    // Limited to this database, so other tests' databases are untouched, and the query's own
    // connection is left out so that it can finish.
    tx.exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  }
  // A call may fail on a cut connection (each is found cut by the call that takes it); the pool
  // opens a new one for the next.
  const auto post = [&](std::int32_t value) {
    bool stored = false;
    // Eight attempts leave room for several cut connections to be found one by one. Posting the
    // same value again does no harm, even if a failed attempt had in fact stored it.
    for (int attempt = 0; attempt < 8 && !stored; ++attempt) {
      stored = one.UpdatePlayerStatistics(me->sessionTicket, {{"Trophies", value}}).Ok();
    }
    return stored;
  };
  ASSERT_TRUE(post(77));
  // This wait is a fixed ten seconds rather than the propagation bound, because the second engine
  // must first notice its lost connection and open another.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    auto rank = two.PlayerRank("Trophies", me->result.playerId);
    seen = rank.Ok() && rank.result->statValue == 77;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(seen) << "the other instance's listener came back";
  // With the connections back, a second value must arrive within the normal bound, which shows
  // that changes are being heard again and not merely read once on reconnecting.
  ASSERT_TRUE(post(78));
  const auto acknowledged = std::chrono::steady_clock::now();
  seen = false;
  while (!seen &&
         std::chrono::steady_clock::now() - acknowledged < ringshot::testing::kPropagationBound) {
    auto rank = two.PlayerRank("Trophies", me->result.playerId);
    seen = rank.Ok() && rank.result->statValue == 78;
  }
  EXPECT_TRUE(seen) << "heard again within the bound";
}

// The statistic writer's group commit when its commits fail: the change counter is locked by
// another connection, so the first update occupies the writer and the next two queue into one
// batch; every statement left waiting for the lock has its connection cut, so the batch fails
// and so does each call tried alone. Whatever is acknowledged is stored.
TEST(PgBackendEngine, WhenGroupCommitsFailNoUpdateIsAcknowledgedUnstored) {
  testing::StoreLocation where{Store::Postgres};
  PgBackendEngine backend(where.url);
  ASSERT_TRUE(backend.Ok()) << backend.OpenError();
  constexpr int kPlayers = 3;
  std::vector<std::string> tickets, ids;
  for (int i = 0; i < kPlayers; ++i) {
    auto in = backend.LoginWithDevice({"TITLE", "device-" + std::to_string(i), true, {}});
    ASSERT_TRUE(in.Ok()) << in.error.Report();
    tickets.push_back(in.result->sessionTicket);
    ids.push_back(in.result->result.playerId);
  }

  pqxx::connection holder(where.url);
  pqxx::work lock(holder);
  // The row stays locked until this transaction ends, so any other transaction that updates the
  // counter has to wait here.
  lock.exec("SELECT value FROM counters WHERE name = 'seq' FOR UPDATE");

  std::mutex mutex;
  // An empty entry means not answered yet, which is different from answered with an error. The
  // mutex guards the entries because the callbacks may run on another thread while this one polls.
  std::vector<std::optional<BackendOutcome<EmptyResult>>> acks(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    // The values 100, 101 and 102 differ, so a value stored for the wrong player would show in the
    // final check.
    backend.SubmitPlayerStatistics(tickets[i], {{"Trophies", 100 + i}},
                                   [&, i](const BackendOutcome<EmptyResult>& o) {
                                     std::lock_guard guard(mutex);
                                     acks[i] = o;
                                   });
  }
  auto allAnswered = [&] {
    std::lock_guard guard(mutex);
    return std::all_of(acks.begin(), acks.end(), [](const auto& a) { return a.has_value(); });
  };
  // Needs its own connection, as the other one is busy holding the lock. That holder is not
  // waiting for a lock itself, so the query below does not select it.
  pqxx::connection cutter(where.url);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int cut = 0;
  while (!allAnswered() && std::chrono::steady_clock::now() < deadline) {
    pqxx::nontransaction look(cutter);
    // Adds one for each round that cut something, however many connections it cut. Rounds repeat
    // because the writer may come back on a new connection and wait for the same lock again.
    cut += look.exec(
                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                   "current_database() AND wait_event_type = 'Lock' AND pid <> pg_backend_pid()")
               .affected_rows() > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(allAnswered()) << "the writer did not answer every update";
  // If nothing had been cut, no commit would have failed and the checks below would prove nothing.
  EXPECT_GT(cut, 0) << "no commit waited for the lock";
  // Gives up the row lock; otherwise the last update in this test would wait on it as well.
  lock.abort();

  for (int i = 0; i < kPlayers; ++i) {
    SCOPED_TRACE("player " + std::to_string(i));
    if (!acks[i]->Ok()) continue;  // an error promises nothing either way
    auto rank = backend.GetPlayerRank(tickets[0], {"Trophies", ids[i]});
    ASSERT_TRUE(rank.Ok()) << "acknowledged, yet not stored: " << rank.error.Report();
    EXPECT_EQ(rank.result->statValue, 100 + i);
  }
  // The writer must still work after its failures, so an ordinary update has to succeed once the
  // lock is gone.
  auto later = backend.UpdatePlayerStatistics(tickets[0], {{"Trophies", 7}});
  EXPECT_TRUE(later.Ok()) << later.error.Report();
}

TEST(PgBackendEngine, AnUnreachableDatabaseIsAFailedCallNotACrash) {
  // The constructor must return even though nothing can be opened. The timeout in the URL limits a
  // connection attempt to two seconds, so the test stays short.
  PgBackendEngine backend("postgresql://nobody@127.0.0.1:1/none?connect_timeout=2");
  EXPECT_FALSE(backend.Ok());
  EXPECT_FALSE(backend.OpenError().empty());
  EXPECT_EQ(backend.LoginWithDevice({"TITLE", "d", true, {}}).error.code,
            BackendErrorCode::ServiceUnavailable);
  // The answer is ServiceUnavailable and not NotAuthenticated: a ticket that could not be looked
  // up must not be reported as refused, or callers would drop sessions that may still be good.
  EXPECT_EQ(backend.GetAccountInfo("t").error.code, BackendErrorCode::ServiceUnavailable);
}

}  // namespace
}  // namespace ringshot::server::pg
