// The player's own place below the list when the page shown does not hold them: asked of the
// real embedded backend, shown as the board's rows around the player (the player's marked), and
// absent when they are on the page, have no value yet, or the backend fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/sqlite/sqlite_backend_engine.h"
#include "economy/global_values.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "leaderboard/leader_board.h"
#include "leaderboard/leader_board_entry.h"
#include "platform/prefs/player_prefs.h"
#include "services/embedded_game_backend.h"
#include "services/faulty_game_backend.h"
#include "tests/support/service_pump.h"
#include "tests/support/temp_dir.h"

namespace ringshot {
namespace {

using services::ImportedPlayer;

// Gives a row the parts an entry writes to, each as a child object wired to its field. Labels
// start as "-", the `you` mark and the clock are hidden and the coin icon is shown, as on a row
// that holds no time and is not the player's.
LeaderBoardEntry& MakeEntryOn(engine::GameObject& row) {
  engine::World& world = row.GetWorld();
  auto& e = row.AddComponent<LeaderBoardEntry>();
  auto text = [&](const char* part) {
    auto& t = world.CreateObject(part, &row).AddComponent<engine::UIText>();
    t.text = "-";
    return &t;
  };
  e.userPositionText = text("Rank");
  e.userNameText = text("Name");
  e.coins = text("Coins");
  e.Time = text("Time");
  e.PlayerLevel = text("Trophies");
  e.userPictureImage = &world.CreateObject("Picture", &row).AddComponent<engine::UIImage>();
  e.you = &world.CreateObject("You", &row);
  e.you->SetActive(false);
  e.Coin = &world.CreateObject("CoinIcon", &row);
  e.Times = &world.CreateObject("ClockIcon", &row);
  e.Times->SetActive(false);
  return e;
}

LeaderBoardEntry& MakeEntry(engine::World& world, const std::string& name,
                            engine::GameObject* parent) {
  return MakeEntryOn(world.CreateObject(name, parent));
}

TEST(LeaderBoardEntryTest, PublishesWhatItShowsThroughATimeAndAClear) {
  engine::World world;
  LeaderBoardEntry& e = MakeEntry(world, "Row", nullptr);
  // A new entry already publishes kNoValue for what it has not been given.
  EXPECT_EQ(e.Published().coins, LeaderBoardEntry::kNoValue);
  e.SetUserPosition(4);
  e.SetYou();
  // 1500 is one and a half thousand and shows as "2K": the amount is rounded to whole thousands,
  // not cut down to "1K".
  e.SetCoin(1500);
  // With a time set the row counts as a time board, yet the coins published earlier stay as they
  // were.
  e.setuserscore("0:42");
  const LeaderBoardEntry::Shown& shown = e.Published();
  EXPECT_EQ(shown.position, 4);
  EXPECT_TRUE(shown.you);
  EXPECT_TRUE(shown.timeBoard);
  EXPECT_EQ(shown.coins, "2K");
  EXPECT_EQ(shown.time, "0:42");
  EXPECT_EQ(shown.time, e.Time->text);
  // Clearing must undo the time board as well as the values: the clock goes, the coin icon
  // returns, and labels and published values agree on kNoValue.
  e.ClearValues();
  EXPECT_FALSE(e.Published().timeBoard);
  EXPECT_FALSE(e.Times->ActiveSelf());
  EXPECT_TRUE(e.Coin->ActiveSelf());
  for (const std::string& value : {e.Published().coins, e.Published().time, e.Published().trophies,
                                   e.coins->text, e.Time->text, e.PlayerLevel->text})
    EXPECT_EQ(value, LeaderBoardEntry::kNoValue);
}

// `others` players already on the board (imported), and the signed-in player with `mine`
// trophies (none when unset), on a real backend file.
struct RankWorld {
  // Order matters here: the other players are stored first, then the player signs in and posts a
  // value, and only then is the board built with the player's id in GlobalValues.
  explicit RankWorld(const std::vector<int>& others, std::optional<int> mine) {
    platform::PlayerPrefs::Close();
    GlobalValues::Instance = nullptr;
    engine =
        std::make_shared<services::SqliteBackendEngine>((dir.Path() / "backend.sqlite").string());
    std::vector<ImportedPlayer> players;
    // The index ties a value to its player: others[118] belongs to "P118", shown as "Guest10118".
    // The expected neighbours in the tests are worked out from this.
    for (std::size_t i = 0; i < others.size(); ++i)
      players.push_back({"P" + std::to_string(i),
                         "Guest" + std::to_string(10000 + i),
                         std::nullopt,
                         {{LeaderBoard::kTrophies, others[i]}}});
    EXPECT_TRUE(engine->ImportPlayers(players).Ok());

    client = std::make_shared<services::EmbeddedGameBackend>(engine, world.mainThread());
    client->SetTitleId("T");
    // Only the board talks through the faulty wrapper. Login and the statistic go straight to
    // `client`, so a failure armed by a test is not used up by the setup.
    faulty = std::make_shared<services::FaultyGameBackend>(client, world.mainThread());
    std::string me;
    client->LoginWithDevice(
        {"", "device-1", true, {}}, [&](const services::LoginResult& r) { me = r.playerId; },
        nullptr);
    // The client answers through the main-thread queue, so the queue has to be pumped. With no
    // error callback given, a failed login shows as this wait running out.
    EXPECT_TRUE(testing::PumpUntil(*client, world.mainThread(), [&] { return !me.empty(); }));
    // Unset means no statistic is posted at all, which is not the same as a value of 0.
    if (mine) {
      bool posted = false;
      client->UpdatePlayerStatistics(
          {{LeaderBoard::kTrophies, *mine}}, [&](const services::EmptyResult&) { posted = true; },
          nullptr);
      EXPECT_TRUE(testing::PumpUntil(*client, world.mainThread(), [&] { return posted; }));
    }

    values = &world.CreateObject("GlobalValues").AddComponent<GlobalValues>();
    values->myPlayfabId = me;
    // Two words on purpose: the board shows only the first, so the row reads "Robin".
    values->PlayerName = "Robin Hood";
    values->loggedIn = true;
    engine::GameObject& holder = world.CreateObject("Leaderboard");
    list = &world.CreateObject("List", &holder);
    board = &holder.AddComponent<LeaderBoard>();
    board->_leaderboardEntryParent = list;
    board->_maxResultsCount = 100;
    board->lName = LeaderBoard::kTrophies;
    board->backend = faulty.get();
    board->rowTemplate.name = "Row";
    // One template builds the rows of both places and tells them apart by parent. `own` is read
    // when a row is built, so it may be assigned after this lambda is made.
    board->rowTemplate.build = [this](engine::GameObject& row) {
      // The list's rows need only be entries; the own place's rows are looked at whole.
      if (row.Parent() == own)
        MakeEntryOn(row);
      else
        row.AddComponent<LeaderBoardEntry>();
    };
    own = &world.CreateObject("OwnRank", &holder);
    board->ownRankParent = own;
    world.Tick();  // Start: no rows there
  }
  ~RankWorld() {
    // Lets the client's work end while the world and its queue still exist. The static is then
    // cleared because the component it points to dies with the world.
    client->WaitIdle();
    GlobalValues::Instance = nullptr;
  }

  // The first page of the board, as the backend gives it, built as the screen builds it.
  void BuildFirstPage() {
    // Reads the page straight from the engine, past the client and the faulty wrapper, so an armed
    // failure is left for the rank request. That request is sent from within
    // GetLeaderboardCallback, once the page turns out not to hold the player.
    auto page = engine->Leaderboard(services::LeaderboardRequest(LeaderBoard::kTrophies, 0, 100));
    ASSERT_TRUE(page.Ok()) << page.error.message;
    board->GetLeaderboardCallback(*page.result);
  }
  void Settle() { testing::Drain(*client, world.mainThread()); }
  bool Shown() const { return !board->OwnRankRows().empty(); }
  const LeaderBoardEntry& OwnRow(std::size_t i) const {
    return *board->OwnRankRows().at(i)->GetComponent<LeaderBoardEntry>();
  }

  // Members are destroyed in reverse order, so the directory comes first to outlive the engine
  // that keeps its file there, and the world comes before the client that posts to its queue.
  ringshot::testing::TempDir dir{"own-rank"};
  engine::World world{1};
  std::shared_ptr<services::SqliteBackendEngine> engine;
  std::shared_ptr<services::EmbeddedGameBackend> client;
  std::shared_ptr<services::FaultyGameBackend> faulty;
  GlobalValues* values = nullptr;
  engine::GameObject* list = nullptr;
  LeaderBoard* board = nullptr;
  engine::GameObject* own = nullptr;
};

// 109 players above 500 trophies and 10 below.
std::vector<int> Crowd() {
  std::vector<int> values;
  // Indexes 0 to 108 give 1000 to 1108 and indexes 109 to 118 give 0 to 9. A value of 500 has 109
  // players above it, which is position 109 and rank 110.
  for (int i = 0; i < 119; ++i) values.push_back(i < 109 ? 1000 + i : i - 109);
  return values;
}

TEST(OwnRank, APlayerBeyondThePageSeesTheirPlaceBetweenTheirNeighboursBelowIt) {
  RankWorld w(Crowd(), 500);
  w.BuildFirstPage();
  ASSERT_EQ(w.board->Rows().size(), 100u);
  EXPECT_FALSE(w.Shown());  // asked, not answered yet
  w.Settle();
  ASSERT_TRUE(w.Shown());
  ASSERT_TRUE(w.board->OwnRank().has_value());
  // Positions count from 0 and shown ranks from 1, so position 109 here is the 110 in the middle
  // row below.
  EXPECT_EQ(w.board->OwnRank()->position, 109);
  EXPECT_EQ(w.board->OwnRank()->statValue, 500);
  ASSERT_EQ(w.board->OwnRankRows().size(), 3u);
  // The player just above (P0, 1000 trophies), the player, the player just below (P118, 9).
  struct Line {
    std::int32_t rank;
    const char* name;
    bool you;
    const char* trophies;
  };
  const Line lines[] = {{109, "Guest10000", false, "1000"},
                        {110, "Robin", true, "500"},
                        {111, "Guest10118", false, "9"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const LeaderBoardEntry& e = w.OwnRow(i);
    EXPECT_EQ(e.Published().position, lines[i].rank);
    EXPECT_EQ(e.Published().name, lines[i].name);
    EXPECT_EQ(e.Published().you, lines[i].you);
    EXPECT_EQ(e.you->ActiveSelf(), lines[i].you);
    EXPECT_EQ(e.Published().trophies, lines[i].trophies);
    // What is published is what the labels show.
    EXPECT_EQ(e.userPositionText->text, std::to_string(lines[i].rank));
    EXPECT_EQ(e.userNameText->text, lines[i].name);
    EXPECT_EQ(e.PlayerLevel->text, lines[i].trophies);
  }

  // A fresh board takes the rows away until its own answer says otherwise.
  w.board->NewClearLeaderboard(false);
  w.world.Tick();
  EXPECT_FALSE(w.Shown());
  EXPECT_FALSE(w.board->OwnRank().has_value());
}

TEST(OwnRank, NoLineForAPlayerOnThePageOrWithoutAValueOrWhenTheBackendFails) {
  struct Case {
    const char* what;
    std::optional<int> mine;
    bool fail;
  };
  // 5000 beats the best of the crowd, 1108, so that player is on the page. The unset value gives
  // no place to show. 500 would be rank 110, but the request for it fails.
  for (const Case& c : {Case{"in the top rows", 5000, false}, Case{"unranked", std::nullopt, false},
                        Case{"backend error", 500, true}}) {
    SCOPED_TRACE(c.what);
    RankWorld w(Crowd(), c.mine);
    // Armed before the page is built, since building it is what sends the rank request.
    if (c.fail) w.faulty->FailNext("rank service down");
    w.BuildFirstPage();
    w.Settle();
    w.world.Tick();
    EXPECT_FALSE(w.Shown());
    EXPECT_FALSE(w.board->OwnRank().has_value());
    // The page itself stays whole in each case: a missing or failed rank costs only the extra
    // rows.
    EXPECT_EQ(w.board->Rows().size(), 100u);
  }
}

TEST(OwnRank, TheBoardsLastPlayerSeesTheTwoAboveThem) {
  // -1 is below the crowd's lowest value, 0, so the player is last of 120. With nobody below, the
  // three rows move up to ranks 118, 119 and 120, and the player's is the third, not the middle
  // one.
  RankWorld w(Crowd(), -1);
  w.BuildFirstPage();
  w.Settle();
  ASSERT_EQ(w.board->OwnRankRows().size(), 3u);
  EXPECT_EQ(w.OwnRow(0).Published().position, 118);
  EXPECT_EQ(w.OwnRow(1).Published().position, 119);
  EXPECT_EQ(w.OwnRow(2).Published().position, 120);
  EXPECT_TRUE(w.OwnRow(2).Published().you);
  EXPECT_FALSE(w.OwnRow(0).Published().you || w.OwnRow(1).Published().you);
  EXPECT_EQ(w.board->OwnRank()->position, 119);
}

TEST(OwnRank, AnAnswerForABoardThatWasClearedIsDropped) {
  RankWorld w(Crowd(), 500);
  w.BuildFirstPage();
  w.board->NewClearLeaderboard(true);  // before the rank has answered
  // The rank answer arrives only now, for a board that is no longer shown, and must not bring the
  // rows back.
  w.Settle();
  EXPECT_FALSE(w.Shown());
  EXPECT_FALSE(w.board->OwnRank().has_value());
}

}  // namespace
}  // namespace ringshot
