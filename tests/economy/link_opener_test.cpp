// The device link opener: only web addresses, handed to the opener as one argument, no shell.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/device/link_opener.h"
#include "platform/device/scripted_link_opener.h"
#include "tests/economy/economy_world.h"

namespace ringshot {
namespace {

using platform::LinkOpener;

// The table covers scheme case, a missing host, other schemes, whitespace, a line break, a leading
// dash and the empty string. The address is printed on failure to identify the row.
TEST(LinkOpenerTest, OnlyHttpAndHttpsAddressesWithAHostAreWebAddresses) {
  struct Case {
    const char* address;
    bool web;
  };
  const Case cases[] = {
      {"https://ringshot.example.com/privacy", true},
      {"HTTP://example.com", true},
      {"https://example.com/a?b=1&c=$(touch${IFS}x);y", true},  // odd but harmless without a shell
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///path", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--help", false},
      {"-https://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkOpener::IsWebAddress(c.address), c.web) << c.address;
}

TEST(LinkOpenerTest, TheDesktopFormRunsTheOpenerWithTheAddressAsItsOneArgument) {
  testing::TempDir dir{"economy"};
  auto out = dir.Path() / "args.txt";
  auto script = dir.Path() / "opener.sh";
  {
    std::ofstream s(script);
    // The script records its argument count and first argument in a temporary file, then renames
    // it. Once the final name exists, its content is therefore complete.
    s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << ".tmp'\nmv '"
      << out.string() << ".tmp' '" << out.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // A shell would expand the embedded command and create the file pwned. It uses ${IFS} because an
  // address with a space is refused.
  const std::string address =
      "https://example.com/a?b=1&c=$(touch${IFS}" + (dir.Path() / "pwned").string() + ");y";
  auto opener = platform::MakeDesktopLinkOpener(script.string());
  ASSERT_TRUE(opener->Open(address));
  // The opener runs on its own; wait for its answer, bounded.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait ends after at most 500 sleeps of 10 ms, about five seconds. If no file came, the text
  // stays empty and the comparison fails.
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // The leading 1 is the argument count, so the address arrived whole and unsplit.
  EXPECT_EQ(text.str(), "1\n" + address + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "pwned")) << "no shell saw the address";

  // The same working opener refuses a file address, and a missing program also makes Open return
  // false.
  EXPECT_FALSE(opener->Open("file:///etc/passwd"));
  EXPECT_FALSE(platform::MakeDesktopLinkOpener((dir.Path() / "missing").string())
                   ->Open("https://example.com"));
}

// Both addresses land in requested, but only the accepted one in opened, so a test can tell a
// refused request from none.
TEST(LinkOpenerTest, TheScriptedFormRecordsEveryRequestAndRefusesLikeTheDesktop) {
  platform::ScriptedLinkOpener links;
  EXPECT_TRUE(links.Open("https://example.com"));
  EXPECT_FALSE(links.Open("ftp://example.com"));
  EXPECT_EQ(links.requested,
            (std::vector<std::string>{"https://example.com", "ftp://example.com"}));
  EXPECT_EQ(links.opened, std::vector<std::string>{"https://example.com"});
}

}  // namespace
}  // namespace ringshot
