// The leaderboard screen in the assembled game: opened from the menu, the player's own row
// marked, the two tabs, and the list scrolled by the wheel and by a drag.
#include <gtest/gtest.h>

#include "engine/ui.h"
#include "leaderboard/leader_board.h"
#include "services/game_backend.h"
#include "tests/app/app_fixture.h"

namespace ringshot {
namespace {

using testing_app::Game;

LeaderBoard& Board(Game& g) {
  engine::GameObject* holder = g.world().Find("LeaderBoard");
  EXPECT_NE(holder, nullptr);
  return *holder->GetComponent<LeaderBoard>();
}

TEST(LeaderboardScreen, OpensFromTheMenuAndMarksThePlayersOwnRowOnBothBoards) {
  Game g;
  ASSERT_TRUE(g.Ready());
  auto backend = services::GameBackend::DefaultInstance();
  backend->UpdatePlayerStatistics({{"Trophies", 33}, {"FastShot", 4}}, nullptr, nullptr);
  backend->WaitIdle();
  g.Frames(2);
  ASSERT_TRUE(g.Click("LeaderboardButton"));
  EXPECT_TRUE(g.Dump()["screens"]["leaderboard"].get<bool>());
  EXPECT_EQ(Board(g)._maxResultsCount, 100);  // from setup.json

  const std::string name = g.Dump()["player"]["name"];
  for (const char* tab : {"FastShotTabButton", "TrophiesTabButton"}) {
    SCOPED_TRACE(tab);
    ASSERT_TRUE(g.Click(tab));
    ASSERT_TRUE(g.Until([&] { return g.Dump()["leaderboard"]["rows"].size() == 1; }));
    g.Frames(5);
    auto board = g.Dump()["leaderboard"];
    EXPECT_EQ(board["name"], std::string(tab) == "TrophiesTabButton" ? "Trophies" : "FastShot");
    auto row = board["rows"][0];
    EXPECT_EQ(row["rank"], 1);
    EXPECT_EQ(row["name"], name.substr(0, name.find(' ')));
    EXPECT_TRUE(row["you"].get<bool>());
    EXPECT_FALSE(board["rewarded"].is_null());
  }
  ASSERT_TRUE(g.Click("LeaderboardCloseButton"));
  EXPECT_FALSE(g.Dump()["screens"]["leaderboard"].get<bool>());
}

TEST(LeaderboardScreen, TheListScrollsByWheelAndByDrag) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.Click("LeaderboardButton"));
  LeaderBoard& board = Board(g);
  services::LeaderboardResult page;
  for (int i = 0; i < 30; ++i) {
    services::LeaderboardRow r;
    r.position = i;
    r.displayName = "Guest" + std::to_string(10000 + i);
    r.playerId = "X" + std::to_string(i);
    r.profile.playerId = r.playerId;
    page.leaderboard.push_back(r);
  }
  board.GetLeaderboardCallback(page);
  g.Frames(2);
  auto shown = [&] {
    std::vector<int> out;
    auto rows = board.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i]->ActiveSelf()) out.push_back(static_cast<int>(i));
    return out;
  };
  ASSERT_FALSE(shown().empty());
  EXPECT_EQ(shown().front(), 0);
  const int visible = static_cast<int>(shown().size());
  EXPECT_LT(visible, 30);

  engine::Input& in = g.world().input();
  in.FeedPointerMove({270, 600});
  in.FeedWheel(-3);  // towards the player: down the list
  g.Frames(1);
  EXPECT_EQ(shown().front(), 3);
  in.FeedWheel(10);  // past the top stops there
  g.Frames(1);
  EXPECT_EQ(shown().front(), 0);

  // A drag upward by two rows' height moves the list with it.
  in.FeedPointerDown({270, 800});
  g.Frames(1);
  in.FeedPointerMove({270, 800 - 2 * 86});
  g.Frames(1);
  in.FeedPointerUp({270, 800 - 2 * 86});
  g.Frames(1);
  EXPECT_EQ(shown().front(), 2);

  // The end of the list stops a long scroll with the last row shown.
  in.FeedWheel(-100);
  g.Frames(1);
  EXPECT_EQ(shown().back(), 29);
}

}  // namespace
}  // namespace ringshot
