// The server's own parsing of what arrives, below HTTP: body objects and percent escapes.
#include <gtest/gtest.h>

#include "server/router.h"

using ringshot::server::HttpResponse;
using ringshot::server::ParseObject;
using ringshot::server::PercentDecode;

TEST(ServerParsing, BodiesAreObjectsOrRefusedWithAReason) {
  struct Case {
    std::string body;
    bool ok;
    std::string says;
  };
  const Case cases[] = {
      {"", true, ""},
      {R"({"a": {"b": [1, "]]]]"]}})", true, ""},  // brackets inside strings do not count
      {R"({"s": "\"[[[[[["})", true, ""},
      {"[[[[[[[[[[1]]]]]]]]]]", false, "deeper than 8"},
      {R"({"a": 1, "a": 2})", false, "twice"},
      {R"({"a": {"k": 1}, "b": {"k": 2}})", true, ""},  // the same key in two objects is fine
      {"[]", false, "must be a JSON object"},
      {"{\"a\": \"\xff\"}", false, "not valid JSON"},
      {"{", false, "not valid JSON"},
  };
  for (const auto& k : cases) {
    HttpResponse refusal;
    auto parsed = ParseObject(k.body, 8, &refusal);
    EXPECT_EQ(parsed.has_value(), k.ok) << k.body;
    if (!k.ok) {
      EXPECT_EQ(refusal.status, 400) << k.body;
      EXPECT_NE(refusal.body.find(k.says), std::string::npos) << k.body << " -> " << refusal.body;
    }
  }
}

TEST(ServerParsing, PercentEscapesDecodeOrFailWhole) {
  EXPECT_EQ(PercentDecode("a%20b%2Fc%e2%9c%93"), "a b/c\xe2\x9c\x93");
  EXPECT_EQ(PercentDecode("plain"), "plain");
  for (const std::string bad : {"%", "%2", "a%G1", "%%20"}) EXPECT_FALSE(PercentDecode(bad)) << bad;
}
