// The account controls driven by scripts, as a player in the window would: the login dialog
// with typed names, and the game closing itself after a link or a log-out.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/game_host.h"
#include "app/headless_runner.h"
#include "tests/app/app_fixture.h"
#include "tests/support/png_pixels.h"

using namespace ringshot;

namespace {

struct ScriptResult {
  int status = -1;
  std::vector<nlohmann::json> dumps;
  std::string err;
};

// One launch on `dir` that first waits for the menu, then runs the script.
ScriptResult Launch(const std::filesystem::path& dir, const std::string& script) {
  app::GameOptions options;
  options.headless = true;
  options.dataDir = dir.string();
  app::GameHost host(options);
  EXPECT_TRUE(testing_app::Driver(host).Ready());
  std::istringstream in(script);
  std::ostringstream out, err;
  ScriptResult r;
  r.status = app::RunScript(host, in, out, err);
  host.Shutdown();
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) r.dumps.push_back(nlohmann::json::parse(line));
  r.err = err.str();
  return r;
}

TEST(AccountScript, TypingANameLinksTheGuestClosesTheGameAndTheNextLaunchShowsIt) {
  testing_app::TempDir dir;
  ScriptResult link = Launch(dir.Path(),
                             "dump\nclick SocialLinkButton\nframes 15\ndump\n"
                             "type Zoe Quinnx\nkey backspace\nkey enter\nframes 2\n"
                             "click LoginPasswordField\ntype zoe-password\nkey enter\nseconds 2\n"
                             "dump\n");  // never reached: the game has closed
  ASSERT_EQ(link.status, 0) << link.err;
  ASSERT_EQ(link.dumps.size(), 3u);
  std::string id = link.dumps[0]["player"]["id"];
  EXPECT_FALSE(link.dumps[0]["player"]["social"].get<bool>());
  EXPECT_TRUE(link.dumps[1]["screens"]["login"].get<bool>());
  const nlohmann::json& last = link.dumps[2];
  EXPECT_TRUE(last["closed"].get<bool>());
  EXPECT_EQ(last["player"]["name"], "Zoe Quinn");
  EXPECT_TRUE(last["player"]["social"].get<bool>());

  ScriptResult next =
      Launch(dir.Path(),
             "dump\nclick SocialLoginButton\nframes 15\nclick LoginName0\nframes 2\n"
             "type zoe-password\nkey enter\nseconds 2\ndump\n");
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.dumps[0]["player"]["name"], "Zoe Quinn");
  EXPECT_EQ(next.dumps[0]["player"]["id"], id);
  EXPECT_TRUE(next.dumps[0]["player"]["avatar"].get<bool>());
  // Logging in again to the social account (the known name offered first) allows sharing.
  EXPECT_FALSE(next.dumps[1].contains("closed"));
  EXPECT_TRUE(next.dumps[1]["player"]["social"].get<bool>());
  EXPECT_FALSE(next.dumps[1]["screens"]["login"].get<bool>());
  // Already signed in to the backend, the login has nothing more to wait for: the loading
  // screen it raised must not stay up over the menu.
  EXPECT_FALSE(next.dumps[1]["loading"].get<bool>());
}

// The dialog checks the name and the password by the rules the provider and the backend apply
// and says what is wrong; the provider's own refusals show there too, and the dialog stays.
TEST(AccountScript, TheDialogSaysWhyANameOrPasswordIsRefused) {
  testing_app::TempDir dir;
  struct Case {
    const char* name;
    const char* password;
    const char* says;
  };
  const Case cases[] = {
      {"Bob!", "bob-password", "A name may use letters, digits, spaces and . - ' _ only."},
      {"B", "bob-password", "A name needs 2 to 50 characters."},
      {"Bob", "short", "A password needs 8 to 128 characters."},
      {"Bob", "bob-password", ""},  // made: the game links it and closes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptResult r =
        Launch(dir.Path(),
               std::string("click SocialLinkButton\nframes 15\ntype ") + c.name +
                   "\nkey enter\nframes 2\ntype " + c.password +
                   "\nkey enter\nseconds 2\ndump\nclick LoginCloseButton\nframes 5\ndump\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.dumps.empty());
    if (!*c.says) {
      EXPECT_TRUE(r.dumps[0]["closed"].get<bool>());
      EXPECT_EQ(r.dumps[0]["player"]["name"], "Bob");
      continue;
    }
    ASSERT_EQ(r.dumps.size(), 2u);
    EXPECT_TRUE(r.dumps[0]["screens"]["login"].get<bool>());
    EXPECT_EQ(r.dumps[0]["loginMessage"], c.says);
    EXPECT_FALSE(r.dumps[1]["loading"].get<bool>());
    EXPECT_FALSE(r.dumps[1]["player"]["social"].get<bool>());
  }
  // Another password for the name now taken: the provider's words, and the dialog stays open.
  ScriptResult wrong = Launch(dir.Path(),
                              "click SocialLoginButton\nframes 15\nclick LoginName0\nframes 2\n"
                              "type not-bobs-password\nkey enter\nseconds 2\ndump\n");
  ASSERT_EQ(wrong.status, 0) << wrong.err;
  EXPECT_EQ(wrong.dumps[0]["loginMessage"], "That name is taken, or the password is wrong.");
  EXPECT_TRUE(wrong.dumps[0]["screens"]["login"].get<bool>());
  EXPECT_FALSE(wrong.dumps[0]["player"]["social"].get<bool>());
}

TEST(AccountScript, ClosingTheDialogCancelsTheLoginAndChangesNothing) {
  testing_app::TempDir dir;
  ScriptResult r =
      Launch(dir.Path(),
             "dump\nclick SocialLinkButton\nframes 15\nclick LoginCloseButton\nframes 15\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_EQ(r.dumps[1]["player"], r.dumps[0]["player"]);
  EXPECT_FALSE(r.dumps[1]["screens"]["login"].get<bool>());
  EXPECT_FALSE(r.dumps[1]["loading"].get<bool>());
}

TEST(AccountScript, AGuestIsAskedBeforeLogOutAndStayingKeepsEverything) {
  testing_app::TempDir dir;
  ScriptResult r =
      Launch(dir.Path(),
             "dump\nclick LogOutButton\nframes 15\ndump\nclick LogOutNoButton\nseconds 5\ndump\n"
             "click LogOutButton\nframes 15\nkey escape\nseconds 5\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.dumps.size(), 4u);
  EXPECT_TRUE(r.dumps[1]["screens"]["logOut"].get<bool>());
  EXPECT_FALSE(r.dumps[1].contains("closed"));
  for (std::size_t i : {2u, 3u}) {
    EXPECT_FALSE(r.dumps[i].contains("closed")) << i;
    EXPECT_FALSE(r.dumps[i]["screens"]["logOut"].get<bool>()) << i;
    EXPECT_EQ(r.dumps[i]["player"], r.dumps[0]["player"]) << i;
  }
  // The next launch is the same player.
  ScriptResult next = Launch(dir.Path(), "dump\n");
  ASSERT_EQ(next.dumps.size(), 1u);
  EXPECT_EQ(next.dumps[0]["player"]["id"], r.dumps[0]["player"]["id"]);
}

TEST(AccountScript, LogOutClosesTheGameAndTheNextLaunchIsANewGuest) {
  testing_app::TempDir dir;
  ScriptResult out =
      Launch(dir.Path(),
             "dump\nclick LogOutButton\nframes 15\nclick LogOutYesButton\nseconds 5\ndump\n");
  ASSERT_EQ(out.status, 0) << out.err;
  ASSERT_EQ(out.dumps.size(), 2u);
  EXPECT_TRUE(out.dumps[1]["closed"].get<bool>());
  ScriptResult next = Launch(dir.Path(), "dump\n");
  ASSERT_EQ(next.dumps.size(), 1u);
  EXPECT_NE(next.dumps[0]["player"]["id"], out.dumps[0]["player"]["id"]);
}

TEST(AccountScript, TheMenuShowsTheAvatarPictureNotTheBareDisc) {
  testing_app::TempDir dir;
  std::string shot = (dir.Path() / "menu.png").string();
  ScriptResult r = Launch(dir.Path(), "screenshot " + shot + "\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps[0]["player"]["avatar"].get<bool>());
  auto surface = ringshot::testing::LoadArgb(shot);
  ASSERT_TRUE(surface);
  // The middle of the avatar's place on the card: without the picture it shows the style's
  // cool disc, or the secondary disc under it with the white initial.
  auto near = [](ringshot::testing::Rgb p, int rgb) {
    return std::abs(p.r - (rgb >> 16)) < 6 && std::abs(p.g - ((rgb >> 8) & 0xff)) < 6 &&
           std::abs(p.b - (rgb & 0xff)) < 6;
  };
  int cool = 0, other = 0;
  for (int y = 430; y < 474; ++y) {
    for (int x = 72; x < 116; ++x) {
      auto p = ringshot::testing::PixelAt(surface.get(), x, y);
      if (near(p, 0x35c7ff) || near(p, 0x2f3b5c) || near(p, 0xffffff))
        ++cool;
      else
        ++other;
    }
  }
  EXPECT_LT(cool, (cool + other) / 2) << cool << " of " << cool + other;
}

}  // namespace
