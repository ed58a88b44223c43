// The link opener opens file:// links only to pages the game ships in its data folder.
#include <gtest/gtest.h>

#include "platform/device/link_opener.h"
#include "platform/device/scripted_link_opener.h"
#include "platform/share_dir.h"

namespace ringshot::platform {
namespace {

TEST(LinkOpener, OnlyShippedPagesAreOpenedFromFileLinks) {
  std::string share = ShareDir::Locate().string();
  struct Case {
    std::string address;
    bool opens;
  };
  const Case cases[] = {
      {"file://" + share + "/promo/orbit-dash.html", true},
      {"file://" + share + "/promo/missing.html", false},
      {"file://" + share + "/promo/orbit-dash.png", false},   // not a page
      {"file://" + share + "/promo/../../README.md", false},  // out of the folder
      {"file:///etc/passwd", false},
      {"file://promo/orbit-dash.html", false},  // not absolute
      {"file://" + share + "/promo/orbit-dash.html\n", false},
      {"https://example.com/store", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ScriptedLinkOpener links;
    EXPECT_EQ(links.Open(c.address), c.opens);
  }
}

}  // namespace
}  // namespace ringshot::platform
