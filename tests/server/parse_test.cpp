// The server's own parsing of what arrives, below HTTP: body objects and percent escapes.
#include <gtest/gtest.h>

#include "server/http_request.h"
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

// One request read from bytes as a connection reads it: what the fuzzer drives.
TEST(ServerParsing, ARequestFromBytesIsReadOrRefusedAsOnAConnection) {
  using ringshot::server::ParseRequest;
  using Outcome = ringshot::server::ParsedRequest::Outcome;
  const std::string get =
      "GET /v1/static/icons/a.png?x=1 HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer  t0k \r\n\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    Outcome outcome;
    int status;  // of a refusal
  };
  const Case cases[] = {
      {"a GET", get, Outcome::Complete, 0},
      {"a chunked body with a trailer",
       "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-T: 1\r\n\r\n",
       Outcome::Complete, 0},
      {"a body still coming", "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n{}",
       Outcome::Incomplete, 0},
      {"trailers of 64 KiB",
       "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: " +
           std::string(65535, 'a') + "\r\n\r\n",
       Outcome::Refused, 431},
      {"a header of 20 KiB",
       "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", Outcome::Refused,
       431},
      {"a request line of 20 KiB",
       "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n", Outcome::Refused, 414},
      {"a target of 9 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n",
       Outcome::Refused, 414},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", Outcome::Refused, 400},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", Outcome::Refused, 400},
      {"a body past the limit", "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 999999999\r\n\r\n",
       Outcome::Refused, 413},
      {"not HTTP", "GARBAGE\r\n\r\n", Outcome::Refused, 400},
      {"nothing", "", Outcome::Closed, 0},
  };
  for (const auto& k : cases) {
    auto parsed = ParseRequest(k.bytes);
    EXPECT_EQ(static_cast<int>(parsed.outcome), static_cast<int>(k.outcome)) << k.what;
    if (k.outcome == Outcome::Refused) {
      EXPECT_EQ(parsed.refusal.status, k.status) << k.what;
    }
  }
  // Two requests in one read: the first is taken, and says where the second starts.
  auto first = ParseRequest(get + get);
  ASSERT_EQ(static_cast<int>(first.outcome), static_cast<int>(Outcome::Complete));
  EXPECT_EQ(first.consumed, get.size());
  EXPECT_EQ(first.request.path, "/v1/static/icons/a.png");
  EXPECT_EQ(first.request.query, "x=1");
  EXPECT_EQ(first.request.bearer, "t0k");
}

// A connection reads its requests one after another into one object: a request with no ticket,
// query or If-None-Match after one with them carries none of them.
TEST(ServerParsing, NothingOfTheLastRequestOnAConnectionStays) {
  namespace http = boost::beast::http;
  ringshot::server::HttpRequest r;
  http::request<http::string_body> signedIn{http::verb::get, "/v1/client/me?x=1", 11};
  signedIn.set(http::field::authorization, "Bearer t0k");
  signedIn.set(http::field::accept_encoding, "gzip");
  signedIn.set(http::field::if_none_match, "\"a\"");
  ringshot::server::FillRequest(r, signedIn);
  EXPECT_EQ(r.bearer, "t0k");
  EXPECT_EQ(r.query, "x=1");
  EXPECT_TRUE(r.acceptsGzip);
  ringshot::server::FillRequest(r, http::request<http::string_body>{http::verb::get,
                                                                    "/v1/client/me", 11});
  EXPECT_EQ(r.path, "/v1/client/me");
  EXPECT_EQ(r.bearer, "");
  EXPECT_EQ(r.query, "");
  EXPECT_FALSE(r.acceptsGzip);
  EXPECT_EQ(r.ifNoneMatch, "");
}
