// Statistics and leaderboards: rank order for both sort orders, ties, paging, profiles, friends.
#include <gtest/gtest.h>

#include "backend/sqlite/sqlite_backend_engine.h"
#include "tests/support/fake_social.h"
#include "tests/support/service_pump.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace ringshot::services {
namespace {
using testing::FakeSocial;

// Drives a SqliteBackendEngine through its public calls and compares the boards and ranks it
// returns with orders worked out by hand or by a small model. Fixture tests log players in with
// Player, write values with Post and read the board with Names; they share one in-memory database
// per test and two maps that turn a name into its ticket and id. Player has to run first, because
// Post looks the ticket up with at. Tests that need a second engine, a reopened file or several
// threads build their engines on a file in a temporary directory instead.
class LeaderboardTest : public ::testing::Test {
 protected:
  // Declared before backend because members are built in declaration order and the engine's
  // constructor takes this pointer, twice. The fixture keeps its own share so that a test can add
  // tokens and friendships later.
  std::shared_ptr<FakeSocial> social = std::make_shared<FakeSocial>();
  SqliteBackendEngine backend{":memory:", BackendConfig{}, social, social};
  // Sorted by name, so tickets.begin() in Names is the alphabetically first player, whoever logged
  // in first.
  std::map<std::string, std::string> tickets;  // name -> ticket
  std::map<std::string, std::string> ids;      // name -> player id

  // The device id is built from the name, so different names log in as different devices. An
  // ASSERT returns from this helper only: after a failed login the test body goes on, and Post
  // then throws on the missing name.
  void Player(const std::string& name) {
    auto out = backend.LoginWithDevice({"TITLE", "device-" + name, true, {}});
    ASSERT_TRUE(out.Ok());
    tickets[name] = out.result->sessionTicket;
    ids[name] = out.result->result.playerId;
    ASSERT_TRUE(backend.UpdateDisplayName(tickets[name], name).Ok());
    ASSERT_TRUE(backend.UpdateAvatarUrl(tickets[name], "https://img.example.com/" + name).Ok());
  }
  void Post(const std::string& name, const std::string& statistic, int value) {
    auto out = backend.UpdatePlayerStatistics(tickets.at(name), {{statistic, value}});
    ASSERT_TRUE(out.Ok()) << out.error.Report();
  }
  // Besides collecting names it checks that positions count up from start without a gap: with
  // start 2 and max 2 the rows must carry 2 and 3. A row without a display name appears as "?", so
  // it still takes its place in the comparison.
  std::vector<std::string> Names(const std::string& statistic, int start = 0, int max = 100) {
    LeaderboardRequest request{statistic, start, max};
    auto out = backend.GetLeaderboard(tickets.begin()->second, request);
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(out.Ok()) << out.error.Report();
    std::vector<std::string> names;
    int expected = start;
    for (const auto& row : out.result->leaderboard) {
      EXPECT_EQ(row.position, expected++);
      names.push_back(row.displayName.value_or("?"));
    }
    return names;
  }
  using Names_t = std::vector<std::string>;
};

// A lowered score leaves its old place: every player's rank and the board agree afterwards.
TEST_F(LeaderboardTest, ALoweredScoreMovesDownAndEveryPositionFollows) {
  for (const char* name : {"Ann", "Bob", "Cy", "Dee"}) Player(name);
  Post("Ann", "Trophies", 50);
  Post("Bob", "Trophies", 40);
  Post("Cy", "Trophies", 30);
  Post("Dee", "Trophies", 20);
  // Asked before the change, so anything the engine holds on to from answering has to follow the
  // change too.
  auto before = backend.GetPlayerRank(tickets.at("Ann"), {"Trophies", ids.at("Ann")});
  ASSERT_TRUE(before.Ok()) << before.error.Report();
  EXPECT_EQ(before.result->position, 0);
  // 25 falls between Cy's 30 and Dee's 20: Ann drops from position 0 to 2, Bob and Cy each move up
  // one, and Dee stays at 3.
  Post("Ann", "Trophies", 25);
  const Names_t order{"Bob", "Cy", "Ann", "Dee"};
  EXPECT_EQ(Names("Trophies"), order);
  const std::map<std::string, int> values{{"Bob", 40}, {"Cy", 30}, {"Ann", 25}, {"Dee", 20}};
  for (int position = 0; position < static_cast<int>(order.size()); ++position) {
    const std::string& name = order[position];
    // Dee's ticket asks about all four players, so the rank must go by the id in the request and
    // not by the caller.
    auto rank = backend.GetPlayerRank(tickets.at("Dee"), {"Trophies", ids.at(name)});
    ASSERT_TRUE(rank.Ok()) << name << ": " << rank.error.Report();
    EXPECT_EQ(rank.result->position, position) << name;
    EXPECT_EQ(rank.result->statValue, values.at(name)) << name;
  }
}

// Equal values are ordered by when they were reached. The first two boards would also fit an order
// by name or login, with Bob before Cy; only the last one, with Cy before Bob, tells these rules
// apart.
TEST_F(LeaderboardTest, TrophiesRankHighestFirstAndTiesKeepTheOrderReached) {
  for (auto n : {"Ann", "Bob", "Cy", "Dee"}) Player(n);
  Post("Bob", "Trophies", 30);
  Post("Ann", "Trophies", 50);
  Post("Cy", "Trophies", 30);  // ties Bob, reached later
  Post("Dee", "Trophies", 10);
  EXPECT_EQ(Names("Trophies"), (Names_t{"Ann", "Bob", "Cy", "Dee"}));

  Post("Bob", "Trophies", 30);  // the same value again keeps Bob's place
  EXPECT_EQ(Names("Trophies"), (Names_t{"Ann", "Bob", "Cy", "Dee"}));
  Post("Bob", "Trophies", 29);
  Post("Bob", "Trophies", 30);  // reached 30 again, now after Cy
  EXPECT_EQ(Names("Trophies"), (Names_t{"Ann", "Cy", "Bob", "Dee"}));
}

// This statistic sorts the other way round under the same default config: -95, -77, -77, 0. Zero
// therefore comes last, and the tie at -77 still goes to the player who reached it first.
TEST_F(LeaderboardTest, FastShotRanksTheMostNegativeFirst) {
  // Values are -(seconds + score): the longest, highest-scoring timed run is the most negative.
  for (auto n : {"Ann", "Bob", "Cy", "Dee"}) Player(n);
  Post("Ann", "FastShot", -77);
  Post("Bob", "FastShot", -95);
  Post("Cy", "FastShot", 0);
  Post("Dee", "FastShot", -77);  // ties Ann, reached later
  EXPECT_EQ(Names("FastShot"), (Names_t{"Bob", "Ann", "Dee", "Cy"}));
  // A count of 1 returns the leader alone, and the value comes back with its sign, as it was
  // posted.
  auto board = backend.GetLeaderboard(tickets["Ann"], {"FastShot", 0, 1});
  EXPECT_EQ(board.result->leaderboard.at(0).statValue, -95);
}

TEST_F(LeaderboardTest, PagingByStartAndCount) {
  for (auto n : {"P0", "P1", "P2", "P3", "P4"}) Player(n);
  // Gives P0 to P4 the values 100 down to 96, so each player's number is also the expected
  // position and no ties blur the page limits.
  for (int i = 0; i < 5; ++i) Post("P" + std::to_string(i), "Trophies", 100 - i);
  EXPECT_EQ(Names("Trophies", 0, 2), (Names_t{"P0", "P1"}));
  EXPECT_EQ(Names("Trophies", 2, 2), (Names_t{"P2", "P3"}));
  // One row is left from position 4, so a page of two comes back short. A start past the end and a
  // count of 0 both give an empty page that still counts as success, which Names checks.
  EXPECT_EQ(Names("Trophies", 4, 2), (Names_t{"P4"}));
  EXPECT_TRUE(Names("Trophies", 9, 2).empty());
  EXPECT_TRUE(Names("Trophies", 0, 0).empty());
  auto unknown = backend.GetLeaderboard(tickets["P0"], {"NoSuchStat", 0, 10});
  EXPECT_EQ(unknown.error.code, BackendErrorCode::InvalidStatistic)
      << "only kept statistics have boards";
  // A negative start or count is refused, and so is a count of 101. Names asks for 100 by default
  // and succeeds, so the largest page is exactly 100 rows.
  for (auto [start, max] : {std::pair{-1, 10}, std::pair{0, 101}, std::pair{0, -1}}) {
    auto out = backend.GetLeaderboard(tickets["P0"], {"Trophies", start, max});
    EXPECT_EQ(out.error.code, BackendErrorCode::InvalidParams);
  }
}

TEST_F(LeaderboardTest, RowsCarryTheProfileAskedFor) {
  Player("Ann");
  Post("Ann", "Trophies", 3);
  auto full = backend.GetLeaderboard(tickets["Ann"], {"Trophies", 0, 10});
  const auto& row = full.result->leaderboard.at(0);
  EXPECT_EQ(row.playerId, ids["Ann"]);
  EXPECT_EQ(row.profile.playerId, ids["Ann"]);
  EXPECT_EQ(row.displayName, "Ann");
  EXPECT_EQ(row.profile.avatarUrl, "https://img.example.com/Ann");
  EXPECT_EQ(row.statValue, 3);

  // With both profile flags off the picture address is missing from the row, while the player id
  // inside the profile is filled in regardless. The request above, which leaves the flags at their
  // defaults, gets the picture.
  LeaderboardRequest bare{"Trophies", 0, 10};
  bare.profile = {false, false};
  auto out = backend.GetLeaderboard(tickets["Ann"], bare);
  EXPECT_FALSE(out.result->leaderboard.at(0).profile.avatarUrl.has_value());
  EXPECT_EQ(out.result->leaderboard.at(0).profile.playerId, ids["Ann"]);
}

TEST_F(LeaderboardTest, FriendBoardHoldsFriendsAndThePlayer) {
  for (auto n : {"Ann", "Bob", "Cy", "Dee"}) Player(n);
  // Dee stays unlinked, which the last step of the test builds on. Bob is linked but is never made
  // Ann's friend, so linking alone must not put him on her board.
  for (auto n : {"Ann", "Bob", "Cy"}) {
    social->AddToken("tok-" + std::string(n), "fb-" + std::string(n), n);
    ASSERT_TRUE(backend.LinkFacebook(tickets[n], {"tok-" + std::string(n), false}).Ok());
  }
  social->AddFriends("fb-Ann", "fb-Cy");
  social->AddFriends("fb-Ann", "fb-nobody");  // a friend who does not play
  Post("Ann", "Trophies", 5);
  Post("Bob", "Trophies", 50);
  Post("Cy", "Trophies", 9);
  Post("Dee", "Trophies", 99);

  auto board = backend.GetFriendLeaderboard(tickets["Ann"], {"Trophies", 0, 10});
  ASSERT_TRUE(board.Ok());
  ASSERT_EQ(board.result->leaderboard.size(), 2u);
  EXPECT_EQ(board.result->leaderboard[0].displayName, "Cy");
  // Positions are counted within the friend board: Cy is at 0 with 9 points, although Dee's 99 and
  // Bob's 50 would put him at 2 on the full board.
  EXPECT_EQ(board.result->leaderboard[0].position, 0);
  EXPECT_EQ(board.result->leaderboard[1].displayName, "Ann");

  // The friends list leaves out the caller, unlike the friend board, and also the friend who has
  // no player here.
  auto friends = backend.GetFriendsList(tickets["Ann"], {});
  ASSERT_EQ(friends.result->friends.size(), 1u);
  EXPECT_EQ(friends.result->friends[0].playerId, ids["Cy"]);

  // A caller with no linked account still gets a board, with just the caller on it.
  auto alone = backend.GetFriendLeaderboard(tickets["Dee"], {"Trophies", 0, 10});
  ASSERT_EQ(alone.result->leaderboard.size(), 1u);
  EXPECT_EQ(alone.result->leaderboard[0].displayName, "Dee");
}

// Pages keep the profiles they read between builds: a changed name or picture shows at once.
TEST_F(LeaderboardTest, ANameOrPictureChangedAfterAPageShowsOnTheNextPage) {
  for (auto n : {"Ann", "Bob"}) Player(n);
  Post("Ann", "Trophies", 20);
  Post("Bob", "Trophies", 10);
  // This first read gives the engine a page to keep; without it the checks below would only ever
  // see freshly read names.
  EXPECT_EQ(Names("Trophies"), (Names_t{"Ann", "Bob"}));
  ASSERT_TRUE(backend.UpdateDisplayName(tickets["Ann"], "Annie").Ok());
  EXPECT_EQ(Names("Trophies"), (Names_t{"Annie", "Bob"}));
  Post("Bob", "Trophies", 30);  // rebuilt for the order, the names as kept
  EXPECT_EQ(Names("Trophies"), (Names_t{"Bob", "Annie"}));
  ASSERT_TRUE(backend.UpdateAvatarUrl(tickets["Bob"], "https://img.example.com/new").Ok());
  // Bob now leads with 30 against Ann's 20, so row 0 must carry his new picture and row 1 Ann's
  // unchanged one.
  auto page = backend.GetLeaderboard(tickets["Ann"], {"Trophies", 0, 10});
  ASSERT_TRUE(page.Ok()) << page.error.Report();
  EXPECT_EQ(page.result->leaderboard.at(0).profile.avatarUrl, "https://img.example.com/new");
  EXPECT_EQ(page.result->leaderboard.at(1).profile.avatarUrl, "https://img.example.com/Ann");
}

// The first engine stores its values under the default order, highest first, and is destroyed
// before the second opens the same file with Trophies ascending. Ordering keys left as the first
// engine wrote them would give 3, 2, 1 in place of 1, 2, 3.
TEST(LeaderboardOrderTest, AChangedSortOrderRekeysStoredValues) {
  testing::TempDir dir;
  std::string ticket;
  {
    SqliteBackendEngine backend(dir.File("backend.sqlite"));
    // Posted in an order that is neither rising nor falling, so rows returned as they were
    // inserted cannot pass for sorted ones.
    for (int v : {1, 3, 2}) {
      auto in = backend.LoginWithDevice({"T", "d" + std::to_string(v), true, {}});
      ASSERT_TRUE(backend.UpdatePlayerStatistics(in.result->sessionTicket, {{"Trophies", v}}).Ok());
    }
  }
  BackendConfig ascending;
  ascending.statistics = {{"Trophies", SortOrder::Ascending}};
  SqliteBackendEngine backend(dir.File("backend.sqlite"), ascending);
  // Leaderboard takes no ticket, unlike GetLeaderboard, so nobody has to log in again after the
  // reopening.
  auto board = backend.Leaderboard({"Trophies", 0, 10});
  std::vector<int> values;
  for (const auto& row : board.result->leaderboard) values.push_back(row.statValue);
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace ringshot::services

namespace ringshot::services {
namespace {

// Looks each row of the board up again by its player id, so both ways of finding a position must
// agree, the tie between Bob and Cy included. Ann leads Trophies while Bob leads FastShot, so a
// rank taken from the wrong statistic would show.
TEST_F(LeaderboardTest, ARankIsThePlaceOnTheBoard) {
  for (auto n : {"Ann", "Bob", "Cy", "Dee"}) Player(n);
  Post("Bob", "Trophies", 30);
  Post("Ann", "Trophies", 50);
  Post("Cy", "Trophies", 30);
  Post("Ann", "FastShot", -10);
  Post("Bob", "FastShot", -90);
  auto board = backend.GetLeaderboard(tickets["Ann"], {"Trophies", 0, 100}).result->leaderboard;
  for (const auto& row : board) {
    auto rank = backend.GetPlayerRank(tickets["Dee"], {"Trophies", row.playerId});
    ASSERT_TRUE(rank.Ok()) << rank.error.Report();
    EXPECT_EQ(rank.result->position, row.position);
    EXPECT_EQ(rank.result->statValue, row.statValue);
  }
  // An empty player id stands for the caller. Bob's -90 comes before Ann's -10, hence position 0.
  EXPECT_EQ(backend.GetPlayerRank(tickets["Bob"], {"FastShot", ""}).result->position, 0) << "me";
  // Dee has posted no Trophies value, which is an error of its own and not a last place.
  EXPECT_EQ(backend.GetPlayerRank(tickets["Dee"], {"Trophies", ""}).error.code,
            BackendErrorCode::NotRanked);
  Post("Cy", "Trophies", 51);  // the index follows every change
  // Cy's 51 passes Ann's 50, so Cy is at 0 and Ann, asking about herself, at 1.
  EXPECT_EQ(backend.GetPlayerRank(tickets["Ann"], {"Trophies", ids["Cy"]}).result->position, 0);
  EXPECT_EQ(backend.GetPlayerRank(tickets["Ann"], {"Trophies", ""}).result->position, 1);
}

// The reader makes no writes here, so whatever it holds in memory has to give way to changes made
// through the other engine.
TEST(LeaderboardFileTest, RanksAndPagesFollowWritesOfAnotherEngineOnTheFile) {
  testing::TempDir dir;
  SqliteBackendEngine reader(dir.File("backend.sqlite"));
  SqliteBackendEngine writer(dir.File("backend.sqlite"));
  std::vector<std::pair<std::string, std::string>> players;  // ticket, id
  for (int i = 0; i < 3; ++i) {
    auto in = writer.LoginWithDevice({"T", "d" + std::to_string(i), true, {}});
    players.emplace_back(in.result->sessionTicket, in.result->result.playerId);
    ASSERT_TRUE(writer.UpdatePlayerStatistics(players[i].first, {{"Trophies", 10 * i}}).Ok());
  }
  EXPECT_EQ(reader.PlayerRank("Trophies", players[0].second).result->position, 2);
  // Sends the same one-row request each time, which is just the case where a kept page could
  // answer.
  auto top = [&] { return reader.Leaderboard({"Trophies", 0, 1}).result->leaderboard.at(0); };
  EXPECT_EQ(top().playerId, players[2].second);
  // The values were 0, 10 and 20. With 99 the first player goes from position 2 to 0 and pushes
  // the third from 0 to 1.
  ASSERT_TRUE(writer.UpdatePlayerStatistics(players[0].first, {{"Trophies", 99}}).Ok());
  EXPECT_EQ(reader.PlayerRank("Trophies", players[0].second).result->position, 0);
  EXPECT_EQ(reader.PlayerRank("Trophies", players[2].second).result->position, 1);
  EXPECT_EQ(top().playerId, players[0].second) << "a page kept by the reader is not served stale";
  // A new name changes no value and no order, yet the reader's page has to follow it as well.
  ASSERT_TRUE(writer.UpdateDisplayName(players[0].first, "New Name").Ok());
  EXPECT_EQ(top().displayName, "New Name");
}

// Two engines take turns writing one file, each one's writes ranked by its own memory and the
// other's read from the file: whenever they look, both show the board in the order the values
// were reached, a value posted again keeping its place among equals.
TEST(LeaderboardFileTest, TwoEnginesWritingOneFileInTurnBothShowTheOrderReached) {
  testing::TempDir dir;
  SqliteBackendEngine one(dir.File("backend.sqlite")), two(dir.File("backend.sqlite"));
  // The test's own model of a player. A value of -1 means nothing posted yet; it cannot clash with
  // a real one, since the writes use 10, 20 and 30.
  struct Player {
    SqliteBackendEngine* engine;
    std::string ticket, id;
    int value = -1;
    int reached = 0;  // when the value was reached
  };
  std::vector<Player> players;
  for (int i = 0; i < 6; ++i) {
    SqliteBackendEngine& engine = i % 2 ? two : one;
    auto in = engine.LoginWithDevice({"T", "d" + std::to_string(i), true, {}});
    ASSERT_TRUE(in.Ok()) << in.error.Report();
    players.push_back({&engine, in.result->sessionTicket, in.result->result.playerId});
  }
  // Writes from one engine, then from both in turn, then runs of one engine's again.
  const int writers[] = {0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0};
  // A fixed seed gives the same writes on every run, so a failure can be repeated. Unsigned
  // arithmetic wraps around, and the draws below use higher bits because the low bits of such a
  // generator repeat quickly.
  std::uint32_t random = 7;
  for (int step = 0; step < 60; ++step) {
    random = random * 1103515245u + 12345u;
    const int writer = writers[step % std::size(writers)];
    // Even indexes logged in through the first engine and odd ones through the second, so writer 1
    // picks player 1, 3 or 5 and each engine writes only for its own players.
    Player& p = players[2 * ((random >> 8) % 3) + writer];
    const int value = 10 * static_cast<int>((random >> 16) % 3 + 1);  // few values: many ties
    ASSERT_TRUE(p.engine->UpdatePlayerStatistics(p.ticket, {{"Trophies", value}}).Ok());
    // Has to come before p.value is overwritten. A repeated value leaves reached alone, which is
    // how the model keeps a player's place among equals.
    if (value != p.value) p.reached = step;
    p.value = value;

    // Looks happen at steps 2, 5, 8 and so on up to 59, so the final state is checked too.
    if (step % 3 != 2) continue;  // the engines look after every third write only
    std::vector<const Player*> expected;
    for (const auto& q : players) {
      if (q.value >= 0) expected.push_back(&q);
    }
    // Higher value first, then the earlier step. Each step writes one player, so no two reached
    // values on the board are equal and the expected order is unique.
    std::stable_sort(expected.begin(), expected.end(), [](const Player* a, const Player* b) {
      return a->value != b->value ? a->value > b->value : a->reached < b->reached;
    });
    for (SqliteBackendEngine* engine : {&one, &two}) {
      const char* which = engine == &one ? "first engine" : "second engine";
      auto board = engine->Leaderboard({"Trophies", 0, 100});
      ASSERT_TRUE(board.Ok()) << board.error.Report();
      ASSERT_EQ(board.result->leaderboard.size(), expected.size()) << which << ", step " << step;
      for (std::size_t at = 0; at < expected.size(); ++at) {
        EXPECT_EQ(board.result->leaderboard[at].playerId, expected[at]->id)
            << which << ", step " << step << ", position " << at;
        auto rank = engine->PlayerRank("Trophies", expected[at]->id);
        ASSERT_TRUE(rank.Ok()) << rank.error.Report();
        EXPECT_EQ(rank.result->position, static_cast<int>(at)) << which << ", step " << step;
        EXPECT_EQ(rank.result->statValue, expected[at]->value) << which << ", step " << step;
      }
    }
    // A failed EXPECT does not leave the loop by itself; stopping here keeps the output to the
    // first look that went wrong.
    if (::testing::Test::HasFailure()) break;
  }
}

// Each thread writes for its own player only, with rising values, so its last write is also its
// highest and the final board is known however the threads interleave.
TEST(StatisticGroupCommitTest, UpdatesFromManyThreadsAreAllStored) {
  testing::TempDir dir;
  SqliteBackendEngine backend(dir.File("backend.sqlite"));
  constexpr int kThreads = 6, kUpdates = 150;
  std::vector<std::string> tickets;
  for (int t = 0; t < kThreads; ++t) {
    tickets.push_back(
        backend.LoginWithDevice({"T", "d" + std::to_string(t), true, {}}).result->sessionTicket);
  }
  // Threads only count their failures, atomically as several may do so at once; the count is
  // checked after all have joined.
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The other captures
    // are references to locals that outlive the joins.
    threads.emplace_back([&, t] {
      for (int v = 1; v <= kUpdates; ++v) {
        if (!backend.UpdatePlayerStatistics(tickets[t], {{"Trophies", v * 10 + t}}).Ok()) ++failed;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed, 0);
  auto board = backend.Leaderboard({"Trophies", 0, 100}).result->leaderboard;
  ASSERT_EQ(board.size(), static_cast<std::size_t>(kThreads));
  for (int t = 0; t < kThreads; ++t) {
    // The last update stores 1500 + t, so row 0 is thread 5 with 1505 and row 5 is thread 0 with
    // 1500.
    EXPECT_EQ(board[static_cast<std::size_t>(t)].statValue, kUpdates * 10 + kThreads - 1 - t);
  }
}

}  // namespace
}  // namespace ringshot::services
