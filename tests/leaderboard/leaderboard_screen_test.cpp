// The leaderboard screen in the assembled game: opened from the menu, the player's own row
// marked, the two tabs, the list scrolled by the wheel and by a drag, the player's place below a
// page that does not hold them, and sharing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "backend/avatar_picture.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "economy/global_values.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/ui.h"
#include "kit/info_popup.h"
#include "leaderboard/leader_board.h"
#include "leaderboard/leader_board_entry.h"
#include "online/playfab_authentication.h"
#include "platform/social/scripted_social_sdk.h"
#include "services/game_backend.h"
#include "tests/app/app_fixture.h"
#include "tests/support/png_pixels.h"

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

TEST(LeaderboardScreen, OpeningTheBoardAgainShowsRunsPostedSinceOnTheTabShown) {
  Game g;
  ASSERT_TRUE(g.Ready());
  auto backend = services::GameBackend::DefaultInstance();
  backend->UpdatePlayerStatistics({{"Trophies", 33}, {"FastShot", 4}}, nullptr, nullptr);
  backend->WaitIdle();
  ASSERT_TRUE(g.Click("LeaderboardButton"));
  ASSERT_TRUE(g.Click("FastShotTabButton"));
  ASSERT_TRUE(g.Until([&] { return g.Dump()["leaderboard"]["rows"].size() == 1; }));
  ASSERT_TRUE(g.Click("LeaderboardCloseButton"));
  {
    // Another player's run, stored while the board is closed.
    services::SqliteBackendEngine others((g.dir.Path() / "backend.sqlite").string());
    ASSERT_TRUE(
        others.ImportPlayers({{"OTHER1", "Guest20001", std::nullopt, {{"FastShot", 2}}}}).Ok());
  }
  ASSERT_TRUE(g.Click("LeaderboardButton"));
  ASSERT_TRUE(g.Until([&] { return g.Dump()["leaderboard"]["rows"].size() == 2; }));
  EXPECT_EQ(g.Dump()["leaderboard"]["name"], "FastShot");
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

  // The end of the list stops a long scroll with the last row shown, and the first row shown
  // at the list's top: no empty band above it.
  in.FeedWheel(-100);
  g.Frames(1);
  EXPECT_EQ(shown().back(), 29);
  auto firstTop = [&] {
    return g.world()
               .ui()
               .RectOf(*board.Rows().at(static_cast<std::size_t>(shown().front())))
               .center.y -
           39;
  };
  EXPECT_NEAR(firstTop(), 290, 1);

  // A drag let go between rows comes to rest on a whole row.
  in.FeedPointerDown({270, 500});
  g.Frames(1);
  in.FeedPointerMove({270, 500 + 130});
  g.Frames(1);
  in.FeedPointerUp({270, 500 + 130});
  g.Frames(1);
  EXPECT_NEAR(firstTop(), 290, 1);
}

TEST(LeaderboardScreen, ABoardWithNoScoresSaysSo) {
  Game g;
  ASSERT_TRUE(g.Ready());
  engine::GameObject* screen =
      g.world().Find("PopupCanvas");  // any root: the screen is found below
  screen = g.world().Find("Canvas");
  ASSERT_NE(screen, nullptr);
  engine::GameObject* notice = screen->FindDeep("LeaderboardEmpty");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->GetComponent<engine::UIText>()->text, "No scores yet");
  ASSERT_TRUE(g.Click("LeaderboardButton"));
  ASSERT_TRUE(g.Click("FastShotTabButton"));
  ASSERT_TRUE(g.Until([&] { return Board(g).Answered(); }));
  g.Frames(1);
  EXPECT_TRUE(Board(g).Rows().empty());
  EXPECT_TRUE(notice->ActiveInHierarchy());

  // With a score on the board the notice goes.
  auto backend = services::GameBackend::DefaultInstance();
  backend->UpdatePlayerStatistics({{"FastShot", 4}}, nullptr, nullptr);
  backend->WaitIdle();
  ASSERT_TRUE(g.Click("TrophiesTabButton"));
  ASSERT_TRUE(g.Click("FastShotTabButton"));
  ASSERT_TRUE(g.Until([&] { return Board(g).Rows().size() == 1; }));
  g.Frames(1);
  EXPECT_FALSE(notice->ActiveInHierarchy());
}

TEST(LeaderboardScreen, TheMonthEndRewardIsShownToThePlayer) {
  Game g;
  ASSERT_TRUE(g.Ready());
  auto backend = services::GameBackend::DefaultInstance();
  backend->UpdatePlayerStatistics({{"Trophies", 33}}, nullptr, nullptr);
  backend->WaitIdle();
  const int coins = g.Dump()["coins"].get<int>();
  // The board is rebuilt on the month's last day with the screen closed, as at sign-in.
  Board(g).today = [] {
    return std::chrono::year{2027} / std::chrono::March / std::chrono::day{31};
  };
  Board(g).NewClearLeaderboard(true);
  ASSERT_TRUE(g.Until([&] { return InfoPopup::Instance() && InfoPopup::Instance()->IsShowing(); }));
  const int reward = GlobalValues::Instance->position1;  // data/setup.json's
  ASSERT_GT(reward, 0);
  EXPECT_EQ(InfoPopup::Instance()->Message(),
            "Rank 1 this month: +" + std::to_string(reward) + " coins");
  EXPECT_TRUE(g.Until([&] { return g.Dump()["coins"].get<int>() == coins + reward; }));
  ASSERT_TRUE(g.Click("PopupOkButton"));
  EXPECT_FALSE(InfoPopup::Instance()->IsShowing());
}

// Another player's picture as the server draws it: a disc in the account's colour with the
// name's initial in white.
TEST(LeaderboardScreen, EveryRowShowsItsPlayersPictureInItsRoundFrame) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.Click("LeaderboardButton"));
  g.Frames(2);
  LeaderBoard& board = Board(g);
  std::map<std::string, std::string> pictures = {
      {"avatar://P1", services::AvatarPicture::Png("P1", "Pat", 300, 300)},  // the server's size
      {"avatar://S2", services::AvatarPicture::Png("S2", "Sam", 400, 400)},
      {"avatar://K3", "not a picture"},
  };
  board.fetchImage = [&](const std::string& url,
                         std::function<void(std::string, std::string)> done) {
    done("", pictures[url]);
  };
  services::LeaderboardResult page;
  const char* rows[][2] = {{"Pat", "P1"}, {"Sam", "S2"}, {"Kim", "K3"}};
  for (int i = 0; i < 3; ++i) {
    services::LeaderboardRow r;
    r.position = i;
    r.displayName = rows[i][0];
    r.playerId = rows[i][1];
    r.profile.playerId = r.playerId;
    r.profile.avatarUrl = std::string("avatar://") + rows[i][1];
    page.leaderboard.push_back(r);
  }
  board.GetLeaderboardCallback(page);
  ASSERT_EQ(board.Rows().size(), 3u);
  g.Frames(30);  // the rows have entered
  for (engine::GameObject* row : board.Rows())
    ASSERT_FLOAT_EQ(row->FindDeep("RowFace")->alpha, 1.0f);
  ringshot::testing::TempDir dir("board-shot");
  const std::string path = (dir.Path() / "board.png").string();
  std::string error;
  ASSERT_TRUE(engine::sdl::SaveScreenshot(g.world(), path, &error)) << error;
  ringshot::testing::SurfacePtr shot = ringshot::testing::LoadArgb(path);
  ASSERT_TRUE(shot);

  auto frameCentre = [&](int i) {
    const LeaderBoardEntry* e =
        board.Rows().at(static_cast<std::size_t>(i))->GetComponent<LeaderBoardEntry>();
    return g.world().ui().RectOf(e->userPictureImage->gameObject()).center;
  };
  auto at = [&](engine::Vec2 c, float dx, float dy) {
    return ringshot::testing::PixelAt(shot.get(), static_cast<int>(c.x + dx),
                                      static_cast<int>(c.y + dy));
  };
  auto near = [](ringshot::testing::Rgb got, std::uint32_t hex, int tolerance) {
    return std::abs(got.r - static_cast<int>(hex >> 16 & 0xff)) <= tolerance &&
           std::abs(got.g - static_cast<int>(hex >> 8 & 0xff)) <= tolerance &&
           std::abs(got.b - static_cast<int>(hex & 0xff)) <= tolerance;
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(rows[i][0]);
    const engine::Vec2 c = frameCentre(i);
    const std::uint32_t colour = services::AvatarPicture::Colour(rows[i][1]);
    // The initial in the middle of the frame, the account's colour all round it.
    EXPECT_TRUE(near(at(c, 0, 0), 0xFFFFFF, 40));
    for (engine::Vec2 d : {engine::Vec2{0, -20}, engine::Vec2{0, 20}, engine::Vec2{-17, 17},
                           engine::Vec2{17, -17}, engine::Vec2{-20, 0}, engine::Vec2{20, 0}}) {
      auto px = at(c, d.x, d.y);
      EXPECT_TRUE(near(px, colour, 24)) << "at (" << d.x << ", " << d.y << "): " << px.r << ","
                                        << px.g << "," << px.b << " not #" << std::hex << colour;
    }
  }
  // The fallback is a grey disc: grey in the middle, the row's own face at the frame's corners.
  const engine::Vec2 c = frameCentre(2);
  EXPECT_TRUE(near(at(c, 0, 0), 0x8a8a8a, 8));
  for (engine::Vec2 d : {engine::Vec2{-26, -26}, engine::Vec2{26, 26}}) {
    auto px = at(c, d.x, d.y);
    EXPECT_FALSE(near(px, 0x8a8a8a, 8)) << "corner (" << d.x << ", " << d.y << ") is grey";
  }
}

TEST(LeaderboardScreen, ShareIsOfferedOnTheSocialAccountAndReachesIt) {
  Game g;
  ASSERT_TRUE(g.Ready());
  ASSERT_TRUE(g.Click("LeaderboardButton"));
  g.Frames(2);
  EXPECT_FALSE(
      g.ButtonCentre("LeaderboardShareButton").has_value());  // a guest has nowhere to share

  PlayFabAuthentication& account = *PlayFabAuthentication::playfabauth;
  platform::ScriptedSocialSdk sdk(g.world().mainThread());
  platform::SocialSdk* social = account.social;
  account.social = &sdk;
  account.GetFacebookUserName("me", nullptr, nullptr);  // now on the social account
  g.Frames(2);
  ASSERT_TRUE(g.Click("LeaderboardShareButton"));
  g.Frames(2);
  ASSERT_EQ(sdk.shares.size(), 1u);
  EXPECT_EQ(sdk.shares[0].contentUrl, account._contentUrl);
  EXPECT_EQ(sdk.shares[0].contentTitle, account._contentTitle);
  account.social = social;
}

TEST(LeaderboardScreen, APlayerBeyondTheFirstHundredSeesTheirPlaceBelowTheList) {
  Game g;
  ASSERT_TRUE(g.Ready());
  auto backend = services::GameBackend::DefaultInstance();
  backend->UpdatePlayerStatistics({{"Trophies", 500}}, nullptr, nullptr);
  backend->WaitIdle();
  {
    // Another process's players on the same backend file: 109 above the player, 10 below.
    services::SqliteBackendEngine others((g.dir.Path() / "backend.sqlite").string());
    std::vector<services::ImportedPlayer> players;
    for (int i = 0; i < 119; ++i)
      players.push_back({"OTHER" + std::to_string(i),
                         "Guest" + std::to_string(20000 + i),
                         std::nullopt,
                         {{"Trophies", i < 109 ? 1000 + i : i - 109}}});
    ASSERT_TRUE(others.ImportPlayers(players).Ok());
  }
  ASSERT_TRUE(g.Click("LeaderboardButton"));
  ASSERT_TRUE(g.Click("TrophiesTabButton"));
  ASSERT_TRUE(g.Until([&] { return !g.Dump()["leaderboard"]["own"].is_null(); }));
  auto board = g.Dump()["leaderboard"];
  EXPECT_EQ(board["rows"].size(), 100u);
  EXPECT_EQ(board["own"]["rank"], 110);
  EXPECT_EQ(board["own"]["value"], 500);
  for (const auto& row : board["rows"]) EXPECT_FALSE(row["you"].get<bool>());
  // Below the list: the player between the one just above (1000 trophies) and the one just below.
  const auto& lines = board["own"]["rows"];
  ASSERT_EQ(lines.size(), 3u) << lines;
  EXPECT_EQ(lines[0]["rank"], 109);
  EXPECT_EQ(lines[0]["name"], "Guest20000");
  EXPECT_EQ(lines[0]["trophies"], "1000");
  EXPECT_EQ(lines[1]["rank"], 110);
  EXPECT_EQ(lines[1]["trophies"], "500");  // the board's own value, whatever the record holds
  EXPECT_EQ(lines[2]["rank"], 111);
  EXPECT_EQ(lines[2]["name"], "Guest20118");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i]["you"].get<bool>(), i == 1) << i;
  // The list ends three rows higher to make room for them: its last whole row still shows, above
  // the first of them, and they follow one another down to the list's foot.
  g.world().input().FeedPointerMove({270, 400});
  g.world().input().FeedWheel(-200);
  g.Frames(1);
  const auto rows = Board(g).Rows();
  EXPECT_TRUE(rows.back()->ActiveSelf());
  const auto own = Board(g).OwnRankRows();
  ASSERT_EQ(own.size(), 3u);
  float above = g.world().ui().RectOf(*rows.back()).center.y + 39;
  for (engine::GameObject* line : own) {
    EXPECT_TRUE(line->ActiveInHierarchy());
    const float centre = g.world().ui().RectOf(*line).center.y;
    EXPECT_LE(above, centre - 39);
    above = centre + 39;
  }
  EXPECT_LE(above, 290 + 650 + 1);  // the list's foot
  // Rows far down the page do not wait their turn to enter: half a second and they are there.
  g.Frames(15);
  EXPECT_FLOAT_EQ(rows.back()->FindDeep("RowFace")->alpha, 1.0f);
}

}  // namespace
}  // namespace ringshot
