// Which board pictures a game fetches from the server it plays on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backend/picture_address.h"

namespace ringshot::services {
namespace {

TEST(PictureAddress, APictureOfThisWorldOnAnotherAddressComesFromTheOwnServer) {
  const std::string own = "http://play.example:8471/v1/static/avatars/";
  struct Case {
    const char* url;
    const char* fetched;  // the name and query fetched from the own server; null: none
  };
  const Case cases[] = {
      // Another instance, another port, the loopback name the server gave itself, https.
      {"http://127.0.0.1:8470/v1/static/avatars/123?width=300&height=300",
       "123?width=300&height=300"},
      {"https://PLAY.example/v1/static/avatars/abc", "abc"},
      {"http://play.example:8471/v1/static/avatars/abc", "abc"},
      // Anything but one name in the picture folder is not this world's picture.
      {"http://10.0.0.1/v1/static/promo/x.png", nullptr},
      {"http://10.0.0.1/v1/static/avatars/", nullptr},
      {"http://10.0.0.1/v1/static/avatars/../promo/x", nullptr},
      {"http://10.0.0.1/v1/static/avatars/a/b", nullptr},
      {"http://10.0.0.1/v1/static/avatars/%2e%2e", nullptr},
      {"http://10.0.0.1/latest/meta-data/v1/static/avatars/x", nullptr},
      {"http://user@10.0.0.1/v1/static/avatars/x", nullptr},
      {"file:///v1/static/avatars/x", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> want;
    if (c.fetched) want = own + c.fetched;
    EXPECT_EQ(OnOwnServer(c.url, own), want) << c.url;
  }
  EXPECT_EQ(OnOwnServer("http://a/v1/static/avatars/x", ""), std::nullopt);
}

}  // namespace
}  // namespace ringshot::services
