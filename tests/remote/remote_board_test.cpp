// The leaderboard of two players on the real ringshot-server, as the second one sees it in a
// screenshot: each row's picture is the one the server draws for that player.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/png_pixels.h"
#include "tests/support/process.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace ringshot {
namespace {

using nlohmann::json;

#ifdef RINGSHOT_BINARY
// Each row's picture frame on the board screenshot `shot` holds the server's drawing: a white
// initial on one colour all round it (the fallback has no initial).
void ExpectEveryRowShowsAnInitial(const std::string& shot, int rows);

TEST(RemoteBoard, EveryRowShowsThePictureTheServerDrawsForItsPlayer) {
  testing::ServerProcess server{testing::ServerProcess::OwnFolder()};
  ASSERT_TRUE(server.Ok()) << "ringshot-server did not start";
  testing::TempDir dirs("remote-board");
  auto launch = [&](const std::string& who, const std::string& script) {
    auto r = testing::RunProcess({RINGSHOT_BINARY, "--headless", "--seed", "3", "--server",
                                  server.Url(), "--data-dir", dirs.Dir(who).string()},
                                 script);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  // Each player links a social account (the game closes), then plays a short run.
  std::string run =
      "frames 3\nseconds 6\nclick PlayButton\nframes 10\nclick EndlessButton\nseconds 1\n";
  for (int i = 0; i < 40; ++i) run += "tap 270 700\nframes 6\n";  // taps out of time end the run
  run += "seconds 8\n";
  const std::string shot = (dirs.Path() / "board.png").string();
  for (const std::string who : {"Ann", "Ben"}) {
    launch(who,
           "frames 3\nclick ConsentYesButton\nseconds 5\nclick SocialLinkButton\nframes 15\ntype " +
               who + "\nkey enter\nframes 2\ntype " + who + "-password\nkey enter\nseconds 3\n");
    const std::string last =
        who == "Ben" ? "click LeaderboardButton\nseconds 3\nscreenshot " + shot + "\ndump\n"
                     : "dump\n";
    auto r = launch(who, run + last);
    json dump = json::parse(r.out);
    ASSERT_EQ(dump["player"]["name"], who) << r.out;
    ASSERT_GT(dump["best"].get<int>(), 0);
    if (who == "Ben") {
      ASSERT_EQ(dump["leaderboard"]["rows"].size(), 2u) << dump["leaderboard"].dump();
    }
  }
  ExpectEveryRowShowsAnInitial(shot, 2);
}

// The world moves to another address (a restart on another port, another instance of it, an
// address the server cannot know it is reached by): the pictures players set before are still
// this world's, and the board shows them, fetched from the server the game plays on.
TEST(RemoteBoard, PicturesSetOnAnotherAddressOfTheWorldStillShow) {
  testing::TempDir dirs("remote-board-moved");
  const std::string store = "sqlite:" + (dirs.Path() / "world.db").string();
  auto launch = [&](const std::string& url, const std::string& who, const std::string& script) {
    auto r = testing::RunProcess({RINGSHOT_BINARY, "--headless", "--seed", "3", "--server", url,
                                  "--data-dir", dirs.Dir(who).string()},
                                 script);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  std::string run =
      "frames 3\nseconds 6\nclick PlayButton\nframes 10\nclick EndlessButton\nseconds 1\n";
  for (int i = 0; i < 40; ++i) run += "tap 270 700\nframes 6\n";
  run += "seconds 8\n";
  auto link = [](const std::string& who) {
    return "frames 3\nclick ConsentYesButton\nseconds 5\nclick SocialLinkButton\nframes 15\ntype " +
           who + "\nkey enter\nframes 2\ntype " + who + "-password\nkey enter\nseconds 3\n";
  };
  {
    testing::ServerProcess first{testing::ServerProcess::OwnFolder({"--store", store})};
    ASSERT_TRUE(first.Ok()) << "ringshot-server did not start";
    launch(first.Url(), "Ann", link("Ann"));
    launch(first.Url(), "Ann", run + "dump\n");
  }
  testing::ServerProcess second{testing::ServerProcess::OwnFolder({"--store", store})};
  ASSERT_TRUE(second.Ok()) << "ringshot-server did not start again";
  const std::string shot = (dirs.Path() / "board.png").string();
  launch(second.Url(), "Ben", link("Ben"));
  auto r = launch(second.Url(), "Ben",
                  run + "click LeaderboardButton\nseconds 3\nscreenshot " + shot + "\ndump\n");
  json dump = json::parse(r.out);
  ASSERT_EQ(dump["leaderboard"]["rows"].size(), 2u) << dump["leaderboard"].dump();
  ExpectEveryRowShowsAnInitial(shot, 2);
}

void ExpectEveryRowShowsAnInitial(const std::string& shot, int rows) {
  testing::SurfacePtr image = testing::LoadArgb(shot);
  ASSERT_TRUE(image) << shot;
  // The rows' picture frames: 56 px discs centred 130 px from the left, the first 329 px down,
  // one row every 86 px.
  for (int row = 0; row < rows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    const int cx = 130, cy = 329 + 86 * row;
    auto at = [&](int dx, int dy) { return testing::PixelAt(image.get(), cx + dx, cy + dy); };
    auto near = [](testing::Rgb a, testing::Rgb b, int tolerance) {
      return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
             std::abs(a.b - b.b) <= tolerance;
    };
    // The initial in white in the middle, on one colour all round it.
    const testing::Rgb middle = at(0, 0);
    EXPECT_TRUE(middle.r > 215 && middle.g > 215 && middle.b > 215)
        << middle.r << "," << middle.g << "," << middle.b;
    const testing::Rgb colour = at(-20, 0);
    EXPECT_FALSE(colour.r > 215 && colour.g > 215 && colour.b > 215);
    for (auto [dx, dy] :
         std::vector<std::pair<int, int>>{{20, 0}, {0, -20}, {0, 20}, {-17, 17}, {17, -17}}) {
      const testing::Rgb px = at(dx, dy);
      EXPECT_TRUE(near(px, colour, 16))
          << "at (" << dx << ", " << dy << "): " << px.r << "," << px.g << "," << px.b
          << " against " << colour.r << "," << colour.g << "," << colour.b;
    }
  }
}
#endif

}  // namespace
}  // namespace ringshot
