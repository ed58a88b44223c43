// Bad input of every kind gets a clear 4xx with the error shape, writes nothing, and leaves the
// server serving; ids of any text are kept literally.
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>

#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

// Gives these parameterised tests a suite name of their own, which the instantiation on the last
// line refers to.
class BadInput : public ServerFixture {};

// Sends raw bytes and reads until the server closes, for requests no HTTP library would send.
std::string RawExchange(unsigned short port, const std::string& bytes) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  // The failure is returned as text, so the caller's check for an HTTP status line fails and
  // prints the reason.
  if (ec) return "connect: " + ec.message();
  timeval limit{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // An error from the write is not examined, because the first read overwrites it. An answer the
  // server sent before taking all the bytes is therefore still collected.
  boost::asio::write(socket, boost::asio::buffer(bytes), ec);
  std::string answer;
  char buf[4096];
  for (;;) {
    std::size_t n = socket.read_some(boost::asio::buffer(buf), ec);
    answer.append(buf, n);
    // The server closing the connection arrives as an end-of-file error, so this is the normal way
    // out. The bytes are appended first, and a failed read adds none.
    if (ec) break;
  }
  return answer;
}

// Nested(3) gives [[[]]], which is balanced, so the depth is the only thing wrong with it.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// List items count as fields, so a short body can hold many.
std::string ManyFields(int n) {
  // ManyFields(3) gives {"list":[0,0,0]}. With 20001 items the text is only about 40 KB, far below
  // the 10 MB body that is refused with 413, so it is the count that earns the 400.
  return json{{"list", std::vector<int>(static_cast<std::size_t>(n), 0)}}.dump();
}

}  // namespace

TEST_P(BadInput, IsRefusedClearlyAndChangesNothing) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-a");
  const std::string mine = "Record_" + a.playerId;
  // An unfinished JSON object that ends in a comma. Each case that uses it appends its remaining
  // members and the closing brace. The id is the one read back after the loop, so a write let
  // through by mistake would be found.
  const std::string doc = R"({"collection":"Players","id":")" + mine + R"(",)";
  // The bodies are std::string because several are built at run time from doc and the helpers
  // above.
  struct Case {
    const char* what;
    std::string method, path, body;
    int status;
  };
  // The order matters for the update of a missing document: it is refused only while no earlier
  // case has created that record. 4294967296 is 2^32, whose low 32 bits are all zero, so cutting
  // it down would store 0 without complaint. The 405 cases use a known path with the wrong method,
  // where an unknown path gives 404. In the promo name, %2F is an encoded slash, so decoded it
  // reads ../../world.db.
  const Case cases[] = {
      {"malformed JSON", "POST", "/v1/backend/UpdatePlayerStatistics", R"({"statistics": [)", 400},
      {"a list for a body", "POST", "/v1/documents/write", "[1, 2]", 400},
      {"a key given twice", "POST", "/v1/documents/write", doc + R"("fields":{"a":1,"a":2}})", 400},
      {"a value as text", "POST", "/v1/backend/UpdatePlayerStatistics",
       R"({"statistics":[{"statisticName":"Trophies","value":"12"}]})", 400},
      {"a value past 32 bits", "POST", "/v1/backend/UpdatePlayerStatistics",
       R"({"statistics":[{"statisticName":"Trophies","value":4294967296}]})", 400},
      {"a statistic this server does not keep", "POST", "/v1/backend/UpdatePlayerStatistics",
       R"({"statistics":[{"statisticName":"Gold","value":1}]})", 400},
      {"no statistic at all", "POST", "/v1/backend/UpdatePlayerStatistics", R"({"statistics":[]})",
       400},
      {"a collection as a number", "POST", "/v1/documents/write",
       R"({"collection":7,"id":"x","fields":{}})", 400},
      {"an empty id", "POST", "/v1/documents/write",
       R"({"collection":"Players","id":"","fields":{}})", 400},
      {"fields as a list", "POST", "/v1/documents/write", doc + R"("fields":[1]})", 400},
      {"an unknown write mode", "POST", "/v1/documents/write",
       doc + R"("mode":"Replace","fields":{}})", 400},
      {"an update of a missing document", "POST", "/v1/documents/write",
       doc + R"("mode":"Update","fields":{"a":1}})", 400},
      {"nesting past the depth bound", "POST", "/v1/documents/write",
       doc + R"("fields":{"deep":)" + Nested(5000) + "}}", 400},
      {"more fields than a document holds", "POST", "/v1/documents/write",
       doc + R"("fields":)" + ManyFields(20001) + "}", 400},
      {"a 10 MB body", "POST", "/v1/documents/write",
       doc + R"("fields":{"blob":")" + std::string(10 << 20, 'x') + "\"}}", 413},
      {"a page size as text", "POST", "/v1/backend/GetLeaderboard",
       R"({"statisticName":"Trophies","maxResultsCount":"100"})", 400},
      {"an unknown path", "POST", "/v1/backend/DropEverything", "{}", 404},
      {"an unknown version", "GET", "/v2/healthz", "", 404},
      {"GET on a POST path", "GET", "/v1/documents/read", "", 405},
      {"DELETE on a GET path", "DELETE", "/healthz", "", 405},
      {"a traversing promo name", "GET", "/v1/static/promo/..%2F..%2Fworld.db", "", 404},
      {"a dotted icon name", "GET", "/v1/static/icons/.hidden", "", 404},
      {"an avatar without a size", "GET", "/v1/static/avatars/someone", "", 400},
  };
  // All cases go through one client with one ticket, so a refusal that broke the server would also
  // show in the cases after it.
  for (const auto& k : cases) {
    auto answer = c.Send(k.method, k.path, k.body, a.ticket);
    EXPECT_EQ(answer.status, k.status) << k.what << ": " << answer.body << answer.error;
    auto error = answer.Json()["error"];
    // The checks run left to right: the member is looked up only in an object, and its text is
    // taken only from a string, so a malformed answer fails the test instead of throwing.
    EXPECT_TRUE(error.is_object() && error["message"].is_string() &&
                !error["message"].get<std::string>().empty())
        << k.what << ": " << answer.body;
    // HTTP requires a 405 answer to list the permitted methods in its Allow header.
    if (k.status == 405) {
      EXPECT_FALSE(answer.allow.empty()) << k.what;
    }
  }
  // An escaped quote does not end a string for the depth scan: the nesting after it is refused by
  // the scan itself, before any parser or route sees it.
  for (const std::string& body : {R"({"s": "\"", "x": )" + Nested(100000) + "}",
                                  R"({"s": "\"", "x": )" + std::string(100000, '[')}) {
    // A scan that took the escaped quote for the closing one would be a quote out of step: it
    // would treat the text between the next two quotes as a string, then open another after x and
    // count every bracket as text. The second body never closes its brackets, so the depth must be
    // caught on the way in. Two routes expecting different bodies must give the same message.
    for (const char* path : {"/v1/backend/UpdatePlayerStatistics", "/v1/documents/write"}) {
      auto answer = c.Send("POST", path, body, a.ticket);
      EXPECT_EQ(answer.status, 400) << path << ": " << answer.body << answer.error;
      EXPECT_NE(answer.body.find("nests deeper than"), std::string::npos)
          << path << ": " << answer.body;
    }
  }
  EXPECT_EQ(c.Post("/v1/documents/read", {{"collection", "Players"}, {"id", mine}}, a.ticket)
                .Json()["exists"],
            false);
  // The same check for statistics: with every Trophies update refused, the player has no value to
  // rank.
  EXPECT_EQ(c.Post("/v1/backend/GetPlayerRank", {{"statisticName", "Trophies"}}, a.ticket).status,
            404);
  // Requests that are not HTTP/1.1 at all are answered 400 and the connection closed.
  for (const std::string raw :
       {"GARBAGE\r\n\r\n", "GET /healthz HTTP/1.1\r\nContent-Length: ten\r\n\r\n",
        "POST /v1/documents/read HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}) {
    // The three requests have, in turn, no valid request line, a length that is not a number, and
    // a chunk size that is not hexadecimal.
    std::string answer = RawExchange(m_server->Port(), raw);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix.
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << raw << " -> " << answer;
  }
  // A fresh client is used instead of c, so the server must still accept new callers after the
  // broken requests.
  auto health = Client().Get("/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.Json()["status"], "ok");
}

TEST_P(BadInput, OddIdsAreStoredAndReadBackLiterally) {
  HttpClient c = Client();
  // One guest writes and the other reads, so the ids must hold across players and not just within
  // one session.
  Guest a = SignIn(c, "device-a"), b = SignIn(c, "device-b");
  const std::string tail = "_" + a.playerId;
  // Each id would change under some common clean-up: a/b/../c shortens to a/c as a path, %2F and
  // %00 decode to a slash and a zero byte, and the double space could be collapsed.
  const std::string ids[] = {"quote\"d'" + tail,    "a/b/../c" + tail,      "with  spaces " + tail,
                             "ünïcødé ✓ 😀" + tail,  "%2F..%00" + tail,      "back\\slash" + tail,
                             "{\"json\":1}" + tail, "new\nline\ttab" + tail};
  for (const auto& id : ids) {
    // The id is also stored inside the document, so a read shows which write it came from.
    json fields = {{"id", id}, {"n", 1}};
    auto written = c.Post("/v1/documents/write",
                          {{"collection", "Odd/Coll ✓"}, {"id", id}, {"fields", fields}}, a.ticket);
    ASSERT_EQ(written.status, 200) << id << ": " << written.body;
  }
  // Reading starts only after all the writes. If two ids were folded into one document, the later
  // write would have replaced the earlier, and the id inside would no longer match.
  for (const auto& id : ids) {
    auto read =
        c.Post("/v1/documents/read", {{"collection", "Odd/Coll ✓"}, {"id", id}}, b.ticket).Json();
    EXPECT_EQ(read["exists"], true) << id;
    EXPECT_EQ(read["fields"]["id"], id);
  }
  // The ids are distinct documents: one deleted leaves the others.
  ASSERT_EQ(c.Post("/v1/documents/delete", {{"collection", "Odd/Coll ✓"}, {"id", ids[1]}}, a.ticket)
                .status,
            200);
  EXPECT_EQ(c.Post("/v1/documents/read", {{"collection", "Odd/Coll ✓"}, {"id", ids[1]}}, a.ticket)
                .Json()["exists"],
            false);
  EXPECT_EQ(c.Post("/v1/documents/read", {{"collection", "Odd/Coll ✓"}, {"id", ids[0]}}, a.ticket)
                .Json()["exists"],
            true);
}

// Parameterised tests run only once their suite is instantiated, so without this line neither test
// above would run.
RINGSHOT_ON_BOTH_STORES(BadInput);
