// The leaderboard: rows from a backend page and the players' records, the pictures, the coin
// abbreviation, and the month-end reward for the player's place.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "backend/avatar_picture.h"
#include "backend/png_writer.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "leaderboard/leader_board.h"
#include "leaderboard/leader_board_entry.h"
#include "platform/media/picture_download.h"
#include "platform/prefs/player_prefs.h"
#include "services/embedded_document_store.h"
#include "tests/support/temp_dir.h"

namespace ringshot {
namespace {

using namespace std::chrono;
using services::FieldMap;
using services::LeaderboardResult;
using services::LeaderboardRow;

// Builds leaderboards from hand-made backend rows and checks the labels, pictures and month-end
// payments that result. BoardWorld wires a LeaderBoard to a real document store and replaces its
// outside calls, namely the date, payments, picture fetches and messages, with lambdas that read
// or fill its own members. A page goes in through GetLeaderboardCallback; the players' records and
// pictures then arrive later, over the store and the world's main thread. That is why Build ends
// in Settle, and why one test skips Build to clear the list before those answers come. The
// constant is the id of the signed-in player.
constexpr const char* kMe = "ME1";

// A real player picture (the backend's own drawing) of any size.
std::string Png(int width, int height) {
  return services::AvatarPicture::Png("id", "Pat", width, height);
}

// Starts from opaque white and replaces each pixel's first byte, the red one, which gives a
// picture of a single flat colour.
std::string SmallPng(int width, int height, std::uint8_t red) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = red;
  return services::EncodePng(width, height, rgba);
}

// Positions count from zero, so Row(0, ...) is shown as rank 1. Id and name go into both the row
// and its profile, and an empty address leaves avatarUrl unset instead of storing an empty string.
LeaderboardRow Row(int position, std::optional<std::string> name, std::string id,
                   std::string url = "") {
  LeaderboardRow r;
  r.position = position;
  r.displayName = name;
  r.playerId = id;
  r.profile.playerId = id;
  r.profile.displayName = name;
  if (!url.empty()) r.profile.avatarUrl = url;
  return r;
}

// A world with the real embedded document store, the global values of a signed-in player, and
// a board whose row template holds every label; pictures come from a table of addresses.
struct BoardWorld {
  BoardWorld() {
    platform::PlayerPrefs::Close();  // a fresh, empty preference store
    // Instance is static and would otherwise still point to an object of the previous test's
    // world.
    GlobalValues::Instance = nullptr;
    store =
        std::make_shared<services::EmbeddedDocumentStore>((dir.Path() / "store.sqlite").string(),
                                                          world.mainThread());
    values = &world.CreateObject("GlobalValues").AddComponent<GlobalValues>();
    values->db = store.get();
    values->myPlayfabId = kMe;
    values->PlayerName = "Me";
    // The four amounts differ, so a payment tells which band of places it came from.
    values->position1 = 500;
    values->position2 = 300;
    values->position3 = 200;
    values->position4to50 = 50;
    // At 40 pixels wide it can be told by width from the 1-pixel default and from the larger
    // downloads.
    values->userI = SmallPng(40, 40, 7);

    engine::GameObject& holder = world.CreateObject("Leaderboard");
    list = &world.CreateObject("List", &holder);
    board = &holder.AddComponent<LeaderBoard>();
    board->db = store.get();
    board->_leaderboardEntryParent = list;
    board->_maxResultsCount = 100;
    board->lName = LeaderBoard::kTrophies;
    auto fallback = std::make_shared<engine::Picture>();
    // One pixel, so a shown width of 1 in the tests below means that the default picture was used.
    fallback->width = fallback->height = 1;
    fallback->rgba = {1, 2, 3, 255};
    board->defaultImage = fallback;
    // Reads the member at each call, so a test can move the date between two builds of the same
    // board.
    board->today = [this] { return date; };
    board->addCash = [this](const std::string& currency, std::int32_t amount) {
      paid.push_back({currency, amount});
    };
    // Notes each address asked for, then answers from the table, with a 404 error for an unknown
    // one. The answer is posted to the main thread and not given inside the call, so it arrives in
    // a later tick, as a real download would. The lambda copies done and both strings, because the
    // call has returned by then.
    board->fetchImage = [this](const std::string& url,
                               std::function<void(std::string, std::string)> done) {
      asked.push_back(url);
      auto it = pictures.find(url);
      std::string error = it == pictures.end() ? "HTTP/1.1 404 Not Found" : "";
      std::string bytes = it == pictures.end() ? "" : it->second;
      world.mainThread().Post([done, error, bytes] { done(error, bytes); });
    };
    board->showInfo = [this](const std::string& title, const std::string& message) {
      told.push_back(title + ": " + message);
    };
    board->rowTemplate.name = "Row";
    board->rowTemplate.build = [](engine::GameObject& row) {
      engine::World& w = row.GetWorld();
      auto& e = row.AddComponent<LeaderBoardEntry>();
      // Makes a label under the row. Returning &t is valid because t is a reference to the
      // component, not a local object. The initial text matters: "tmpl" still there after a build
      // means that no record value was written.
      auto text = [&](const char* name, const char* initial) {
        auto& t = w.CreateObject(name, &row).AddComponent<engine::UIText>();
        t.text = initial;
        return &t;
      };
      e.userPositionText = text("Rank", "-");
      e.userNameText = text("Name", "-");
      e.coins = text("Coins", "tmpl");
      e.Time = text("Time", "tmpl");
      e.PlayerLevel = text("Trophies", "tmpl");
      e.userPictureImage = &w.CreateObject("Picture", &row).AddComponent<engine::UIImage>();
      e.you = &w.CreateObject("You", &row);
      // The marker and the clock start hidden, so a test that finds one active knows that the row
      // switched it on.
      e.you->SetActive(false);
      e.Coin = &w.CreateObject("CoinIcon", &row);
      e.Times = &w.CreateObject("ClockIcon", &row);
      e.Times->SetActive(false);
    };
    world.Tick();  // Start runs; nobody is logged in, so no board is asked for
  }
  // Waits for pending store work before the members go away, then clears the static pointer, whose
  // object is destroyed with the world.
  ~BoardWorld() {
    store->WaitIdle();
    GlobalValues::Instance = nullptr;
  }

  // The id is the display name, an underscore and the player id, such as "Ann Lee_A1". A player
  // without a name has an empty first part, as in "_N1". A record under any other id is not found
  // by the row.
  void Record(const std::string& docId, FieldMap fields) {
    store->Engine().Write(FirebaseData::Collection, docId, fields, services::WriteMode::Set);
  }
  // Hands the page straight to the callback that takes the backend's answer, so no request is
  // made.
  void Build(std::vector<LeaderboardRow> rows) {
    board->GetLeaderboardCallback(LeaderboardResult{std::move(rows)});
    Settle();
  }
  void Settle() {
    // Answers pass between the store and the main thread, and a tick can start new store work, so
    // one round is not enough. Six rounds leave room for a record and a picture to follow one
    // another.
    for (int i = 0; i < 6; ++i) {
      store->WaitIdle();
      world.Tick();
    }
  }
  // at() throws for a missing row, which fails the test instead of reading past the end.
  LeaderBoardEntry& Entry(std::size_t i) {
    return *board->Rows().at(i)->GetComponent<LeaderBoardEntry>();
  }
  bool Rewarded() { return PrefManager::GetInt(PrefKeys::Rewarded) == 1; }

  // The order of the members matters. They are destroyed in reverse, so the store is released
  // before the world whose main thread it was given, and the directory holding its file goes last.
  testing::TempDir dir{"leaderboard"};
  engine::World world{5};
  std::shared_ptr<services::EmbeddedDocumentStore> store;
  GlobalValues* values = nullptr;
  LeaderBoard* board = nullptr;
  engine::GameObject* list = nullptr;
  year_month_day date{year{2027}, month{3}, day{10}};
  std::map<std::string, std::string> pictures;
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, std::int32_t>> paid;
  std::vector<std::string> told;  // what the player was shown
};

TEST(LeaderBoardTest, SetCoinAbbreviates) {
  // The unit is chosen before rounding: 999999 is below a million, so it becomes 1000K and not 1M.
  // Halves round up, 1500 to 2K and 2500000 to 3M, which rules out rounding to even. Below 1000,
  // negative numbers included, the value is printed as it is.
  const std::pair<std::int32_t, const char*> cases[] = {
      {999, "999"},    {1000, "1K"},    {1499, "1K"}, {1500, "2K"}, {999999, "1000K"},
      {1000000, "1M"}, {2500000, "3M"}, {-5, "-5"},   {0, "0"},
  };
  for (auto [n, text] : cases) EXPECT_EQ(LeaderBoardEntry::AbbreviateCoins(n), text) << n;
}

TEST(LeaderBoardTest, RowsShowRankShortNameAndTheRecordsValues) {
  BoardWorld w;
  // Coins are stored as text and trophies as a number, so the row has to read both forms.
  w.Record("Ann Lee_A1", {{"TotalCoin", "1500"}, {"Trophies", 42}});
  w.Record("Guest12345_G1", {{"TotalCoin", "7"}, {"Trophies", 3}});
  w.Record("_N1", {{"TotalCoin", "9"}, {"Trophies", 1}});
  w.pictures["http://a"] = Png(400, 400);
  w.Build({Row(0, "Ann Lee", "A1", "http://a"), Row(1, "Guest12345", "G1", "http://g"),
           Row(2, std::nullopt, "N1", "http://n")});
  struct Expect {
    const char *rank, *name, *coins, *trophies;
  };
  // The name is cut at its first space, a missing one is shown as Guest, and the coins are
  // abbreviated, 1500 to 2K.
  const Expect expect[] = {{"1", "Ann", "2K", "42"},
                           {"2", "Guest12345", "7", "3"},
                           {"3", "Guest", "9", "1"}};
  ASSERT_EQ(w.board->Rows().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    LeaderBoardEntry& e = w.Entry(i);
    EXPECT_EQ(e.userPositionText->text, expect[i].rank);
    EXPECT_EQ(e.userNameText->text, expect[i].name);
    EXPECT_EQ(e.coins->text, expect[i].coins);
    EXPECT_EQ(e.PlayerLevel->text, expect[i].trophies);
    EXPECT_TRUE(e.Coin->ActiveSelf());
    EXPECT_FALSE(e.Times->ActiveSelf());
    EXPECT_FALSE(e.you->ActiveSelf());
    // The row publishes the values it shows.
    const LeaderBoardEntry::Shown& shown = e.Published();
    EXPECT_EQ(std::to_string(shown.position), expect[i].rank);
    EXPECT_EQ(shown.name, expect[i].name);
    EXPECT_EQ(shown.coins, expect[i].coins);
    EXPECT_EQ(shown.trophies, expect[i].trophies);
    EXPECT_FALSE(shown.timeBoard);
    EXPECT_FALSE(shown.you);
  }
  // Only the named non-guest downloads a picture; it shows whole.
  EXPECT_EQ(w.asked, std::vector<std::string>{"http://a"});
  ASSERT_TRUE(w.Entry(0).userPictureImage->picture);
  EXPECT_EQ(w.Entry(0).userPictureImage->picture->width, 400);
  // Guest rows keep no picture at all; the default image would show up here as a picture of width
  // 1.
  EXPECT_FALSE(w.Entry(1).userPictureImage->picture);
  EXPECT_FALSE(w.Entry(2).userPictureImage->picture);
}

TEST(LeaderBoardTest, AnEmptyAnswerBuildsNoRowsAndAClearRemovesThem) {
  BoardWorld w;
  w.Build({});
  EXPECT_TRUE(w.board->Rows().empty());
  w.Build({Row(0, "Ann", "A1")});
  EXPECT_EQ(w.board->Rows().size(), 1u);
  w.board->NewClearLeaderboard(false);  // no account component: the list only clears
  w.Settle();
  EXPECT_TRUE(w.board->Rows().empty());
  // The board was set to trophies, so the false passed to the clear has switched it to the time
  // board even though no new rows came.
  EXPECT_EQ(w.board->lName, "FastShot");
}

TEST(LeaderBoardTest, ABadOrMissingRecordKeepsTheTemplatesValues) {
  BoardWorld w;
  // "12a" is not a number. The trophies beside it are valid but are not shown either, so one bad
  // field rejects the whole record. The second row covers a player with no record.
  w.Record("Bad_B1", {{"TotalCoin", "12a"}, {"Trophies", 5}});
  w.Build({Row(0, "Bad", "B1"), Row(1, "Gone", "X1")});
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(w.Entry(i).coins->text, "tmpl");
    EXPECT_EQ(w.Entry(i).PlayerLevel->text, "tmpl");
  }
}

TEST(LeaderBoardTest, FastShotRowsShowTheClockAndTheTime) {
  BoardWorld w;
  // Set before the rows are built, because the board's name decides whether a row shows coins or a
  // time.
  w.board->lName = LeaderBoard::kFastShot;
  w.Record("Ann_A1", {{"TotalCoin", "1500"}, {"Time", "00:07"}, {"Trophies", 4}});
  w.Build({Row(0, "Ann", "A1")});
  LeaderBoardEntry& e = w.Entry(0);
  EXPECT_FALSE(e.Coin->ActiveSelf());
  EXPECT_TRUE(e.Times->ActiveSelf());
  EXPECT_EQ(e.Time->text, "00:07");
  // The record does hold 1500 coins, but a time row leaves that label alone; trophies are shown on
  // both kinds of board.
  EXPECT_EQ(e.coins->text, "tmpl");
  EXPECT_EQ(e.PlayerLevel->text, "4");
}

TEST(LeaderBoardTest, OthersPicturesShowCutWholeOrTheDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    int shownWidth;  // 0: the template's (none)
  };
  // A width of 1 is the default picture: it replaces a missing or unreadable one, and also a valid
  // PNG that is only 8 pixels high. A square of 301 or 302 is cut to 300, while 300 itself,
  // smaller sizes and 400 stay whole.
  const Case cases[] = {
      {"8 pixels high", Png(400, 8), 1},
      {"no picture", std::nullopt, 1},
      {"not a picture", std::string("garbage"), 1},
      {"the server's 300 square, whole", Png(300, 300), 300},
      {"smaller, whole", Png(64, 48), 64},
      {"the square and its edge, cut", Png(301, 301), 300},
      {"the square and two edges, cut", Png(302, 302), 300},
      {"larger, whole", Png(400, 400), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardWorld w;
    if (c.bytes) w.pictures["http://p"] = *c.bytes;
    w.Build({Row(0, "Pat", "P1", "http://p")});
    auto picture = w.Entry(0).userPictureImage->picture;
    // No picture counts as 0, so it cannot be mistaken for the default picture's 1.
    EXPECT_EQ(picture ? picture->width : 0, c.shownWidth);
  }
}

TEST(LeaderBoardTest, WebPicturesComeThroughTheDownloadLayerAndOthersThroughTheAccount) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "downloaded" : "download failed");
    BoardWorld w;
    // Holds each request until the test calls its done, which makes the time before the answer
    // visible.
    platform::ScriptedPictureDownloader layer;
    w.board->downloader = &layer;
    // Only the address with the game's own scheme is in the table. The web address must not reach
    // fetchImage, and the list of asked addresses would show it if it did.
    w.pictures["ringshot-identity://picture/S2"] = Png(40, 40);
    w.Build({Row(0, "Pat", "P1", "https://pictures.example/p1.png"),
             Row(1, "Sam", "S2", "ringshot-identity://picture/S2")});
    ASSERT_EQ(layer.requests.size(), 1u);
    EXPECT_EQ(layer.requests[0].url, "https://pictures.example/p1.png");
    EXPECT_EQ(w.asked, (std::vector<std::string>{"ringshot-identity://picture/S2"}));
    EXPECT_EQ(w.Entry(0).userPictureImage->picture, nullptr);  // nothing until the layer answers
    platform::DownloadedPicture answer;
    answer.ok = ok;
    answer.error = ok ? "" : "HTTP/1.1 503 Service Unavailable";
    // This layer delivers decoded pixels, not PNG bytes: 301 * 301 * 4 = 362404 of them. A side of
    // 301 is one that gets cut, so a shown width of 300 proves that the cut also applies on this
    // route.
    if (ok) answer.image = {301, 301, std::vector<std::uint8_t>(301 * 301 * 4, 200)};
    layer.requests[0].done(answer);
    w.Settle();
    auto picture = w.Entry(0).userPictureImage->picture;
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, ok ? 300 : 1);  // the cut square, or the default picture
  }
}

TEST(LeaderBoardTest, TheCutIsTheSquareFromOneOneCountedFromTheBottomLeft) {
  engine::Picture p;
  // The sides differ, so mixing up width and height would move the marks, and both leave room
  // outside the 300-pixel square.
  p.width = 302;
  p.height = 303;
  p.rgba.assign(static_cast<std::size_t>(p.width) * p.height * 4, 0);
  auto mark = [&](int x, int yUp, std::uint8_t v) {
    // Rows are stored from the top, so a height counted from the bottom is flipped. For (1, 1) the
    // row is 303 - 1 - 1 = 301, the pixel 301 * 302 + 1 = 90903 and its red byte 363612.
    p.rgba[((p.height - 1 - yUp) * p.width + x) * 4] = v;
  };
  mark(1, 1, 11);      // the square's bottom-left pixel
  mark(300, 300, 22);  // its top-right
  mark(0, 0, 99);      // outside
  auto cut = LeaderBoard::CutSquare(p);
  ASSERT_TRUE(cut);
  // The same flip for the 300-pixel result. The cut moves both coordinates down by one, so the
  // source's (1, 1) is read at (0, 0) and its (300, 300) at (299, 299).
  auto at = [&](int x, int yUp) { return cut->rgba[((299 - yUp) * 300 + x) * 4]; };
  EXPECT_EQ(at(0, 0), 11);
  EXPECT_EQ(at(299, 299), 22);
}

TEST(LeaderBoardTest, TheOwnRowIsMarkedAndShowsThePlayersPicture) {
  BoardWorld w;
  w.pictures["http://me"] = Png(400, 400);
  w.Build({Row(0, "Ann", "A1"), Row(1, "Me", kMe, "http://me")});
  EXPECT_FALSE(w.Entry(0).you->ActiveSelf());
  EXPECT_TRUE(w.Entry(1).you->ActiveSelf());
  ASSERT_TRUE(w.Entry(1).userPictureImage->picture);
  EXPECT_EQ(w.Entry(1).userPictureImage->picture->width, 40);  // userI, not the download
}

TEST(LeaderBoardTest, MonthEndRewardByPlaceOnTheLastDay) {
  struct Case {
    const char* name;
    int position;
    int amount;  // 0: nothing paid
  };
  // Places count from zero: position 49 is rank 50, the last one paid, and position 50 is rank 51.
  const Case cases[] = {{"first", 0, 500}, {"second", 1, 300},   {"third", 2, 200},
                        {"fourth", 3, 50}, {"fiftieth", 49, 50}, {"fifty-first", 50, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardWorld w;
    w.date = year{2027} / March / day{31};
    w.Build({Row(c.position, "Me", kMe)});
    if (c.amount) {
      ASSERT_EQ(w.paid.size(), 1u);
      EXPECT_EQ(w.paid[0], (std::pair<std::string, std::int32_t>{"CN", c.amount}));
      // The player is told what the coins are for, with the rank as shown on the board.
      EXPECT_EQ(w.told,
                (std::vector<std::string>{"MONTH'S END: Rank " + std::to_string(c.position + 1) +
                                          " this month: +" + std::to_string(c.amount) + " coins"}));
    } else {
      EXPECT_TRUE(w.paid.empty());
      EXPECT_TRUE(w.told.empty());
    }
    // The flag is set by a payment, not by the day, so a player outside the paid places can still
    // earn the reward later that day.
    EXPECT_EQ(w.Rewarded(), c.amount != 0);
  }
}

TEST(LeaderBoardTest, TheRewardIsPaidOnceAndAgainNextMonth) {
  BoardWorld w;
  w.date = year{2027} / January / day{31};
  w.Build({Row(50, "Me", kMe)});  // rank 51: nothing yet
  EXPECT_TRUE(w.paid.empty());
  EXPECT_FALSE(w.Rewarded());
  w.Build({Row(49, "Me", kMe)});  // later the same day, rank 50
  w.Build({Row(0, "Me", kMe)});   // once paid, never again that day
  ASSERT_EQ(w.paid.size(), 1u);
  // The amount is the one for rank 50, paid first; reaching rank 1 afterwards neither replaces it
  // nor adds the 500.
  EXPECT_EQ(w.paid[0].second, 50);
  EXPECT_EQ(w.told.size(), 1u);  // told once, as paid once
  EXPECT_TRUE(w.Rewarded());

  // Not built again until 28 February of a common year: still paid, nothing more.
  w.date = year{2027} / February / day{28};
  w.Build({Row(0, "Me", kMe)});
  // No board was built on an ordinary day since January, so the flag from then still stands and
  // blocks this payment.
  EXPECT_EQ(w.paid.size(), 1u);

  // Any other day resets the flag, so the next month's last day pays.
  w.date = year{2027} / March / day{1};
  w.Build({Row(0, "Me", kMe)});
  // The reset happens while a board is built, so it takes a build on a day that is not the month's
  // last.
  EXPECT_FALSE(w.Rewarded());
  w.date = year{2027} / March / day{31};
  w.Build({Row(0, "Me", kMe)});
  ASSERT_EQ(w.paid.size(), 2u);
  EXPECT_EQ(w.paid[1].second, 500);
}

TEST(LeaderBoardTest, TheLastDayFollowsTheMonth) {
  struct Case {
    year_month_day date;
    bool pays;
  };
  // 2028 is a leap year, so 28 February pays in 2027 but not in 2028. The 30th is the last day of
  // April but not of January, so no fixed day number would pass.
  const Case cases[] = {{year{2027} / February / day{28}, true},
                        {year{2028} / February / day{28}, false},
                        {year{2028} / February / day{29}, true},
                        {year{2027} / January / day{30}, false},
                        {year{2027} / April / day{30}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.date.year()) * 100 +
                 static_cast<int>(static_cast<unsigned>(c.date.day())));
    // A new world for each date starts with empty preferences, so a payment in one case cannot
    // block the next.
    BoardWorld w;
    w.date = c.date;
    w.Build({Row(0, "Me", kMe)});
    EXPECT_EQ(w.paid.size(), c.pays ? 1u : 0u);
  }
}

TEST(LeaderBoardTest, ResultsForRowsAClearRemovedAreDropped) {
  BoardWorld w;
  w.Record("Ann_A1", {{"TotalCoin", "5"}, {"Trophies", 2}});
  w.pictures["http://a"] = Png(400, 400);
  // Calls the callback directly, because Build would settle and let Ann's record and picture
  // arrive before the clear.
  w.board->GetLeaderboardCallback(LeaderboardResult{{Row(0, "Ann", "A1", "http://a")}});
  // Cleared before the record and the picture arrive; the next board's row gets neither.
  w.board->NewClearLeaderboard(true);
  // Bob's row takes the same index as Ann's, so a late result matched by position alone would end
  // up on it.
  w.board->GetLeaderboardCallback(LeaderboardResult{{Row(0, "Bob", "B1")}});
  w.Settle();
  ASSERT_EQ(w.board->Rows().size(), 1u);
  EXPECT_EQ(w.Entry(0).userNameText->text, "Bob");
  EXPECT_EQ(w.Entry(0).coins->text, "tmpl");
  EXPECT_EQ(w.Entry(0).userPictureImage->picture, w.board->defaultImage);  // Bob has no picture
}

}  // namespace
}  // namespace ringshot
