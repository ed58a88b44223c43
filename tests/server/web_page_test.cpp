// The game's web page as ringshot-server serves it: its fixed set of files from --web-dir, with
// the headers a page with threads needs, and nothing else from that folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/http_client.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

using namespace ringshot::testing;

TEST(WebPage, ServesThePageFilesCrossOriginIsolated) {
  TempDir dir("server-web");
  const auto web = dir.Dir("web");
  std::ofstream(web / "index.html") << "<!doctype html><title>ringshot</title>";
  std::ofstream(web / "ringshot.wasm", std::ios::binary) << std::string("\0asm\1\0\0\0", 8);
  std::ofstream(web / "ringshot.js") << "var Module;";
  std::ofstream(web / "secret.txt") << "not for browsers";
  ServerProcess server(dir.Dir("data"), {"--web-dir", web.string()});
  ASSERT_NE(server.Port(), 0) << server.Log();
  HttpClient c("127.0.0.1", server.Port());

  struct Case {
    std::string path;
    std::string contentType;
    std::string body;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html><title>ringshot</title>"},
      {"/play", "text/html; charset=utf-8", "<!doctype html><title>ringshot</title>"},
      {"/ringshot.js", "text/javascript; charset=utf-8", "var Module;"},
      {"/ringshot.wasm", "application/wasm", std::string("\0asm\1\0\0\0", 8)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    HttpAnswer a = c.Get(k.path);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, k.contentType);
    EXPECT_EQ(a.body, k.body);
    EXPECT_EQ(a.headers["Cross-Origin-Opener-Policy"], "same-origin");
    EXPECT_EQ(a.headers["Cross-Origin-Embedder-Policy"], "require-corp");
  }
  // Only the page's own files: other files of the folder, and paths that climb out, are unknown.
  for (const std::string path :
       {"/secret.txt", "/../web/secret.txt", "/ringshot.js/../secret.txt", "/%2e%2e/secret.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(c.Get(path).status, 404);
  }
  // A page file the build has not made yet says how to make it.
  HttpAnswer missing = c.Get("/ringshot.data");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("make web"), std::string::npos) << missing.body;
}

// The build's gzipped copies go to browsers that take gzip, marked so; others get the file as it
// is. Every answer carries a tag, and a browser that holds the same file is told so with a 304.
TEST(WebPage, GzippedCopiesAndTagsForBrowsersThatTakeThem) {
  TempDir dir("server-web-gzip");
  const auto web = dir.Dir("web");
  std::ofstream(web / "ringshot.js") << "var Module;";
  std::ofstream(web / "ringshot.js.gz", std::ios::binary) << std::string("\x1f\x8b packed", 9);
  std::ofstream(web / "manifest.webmanifest") << "{}";
  std::ofstream(web / "icon-192.png", std::ios::binary) << std::string("\x89PNG", 4);
  ServerProcess server(dir.Dir("data"), {"--web-dir", web.string()});
  ASSERT_NE(server.Port(), 0) << server.Log();
  HttpClient c("127.0.0.1", server.Port());

  struct Case {
    std::string acceptEncoding;
    bool gzipped;
  };
  const Case cases[] = {
      {"", false},
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, GZIP;q=0.5", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"*", true},
      {"*, gzip;q=0", false},
      {"identity", false},
      {"deflate", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("Accept-Encoding: " + k.acceptEncoding);
    std::vector<std::pair<std::string, std::string>> headers;
    if (!k.acceptEncoding.empty()) headers.emplace_back("Accept-Encoding", k.acceptEncoding);
    HttpAnswer a = c.Send("GET", "/ringshot.js", {}, {}, headers);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, "text/javascript; charset=utf-8");
    EXPECT_EQ(a.body, k.gzipped ? std::string("\x1f\x8b packed", 9) : "var Module;");
    EXPECT_EQ(a.headers.count("Content-Encoding"), k.gzipped ? 1u : 0u);
    if (k.gzipped) {
      EXPECT_EQ(a.headers["Content-Encoding"], "gzip");
    }
    EXPECT_EQ(a.headers["Vary"], "Accept-Encoding");
    EXPECT_EQ(a.headers["Cache-Control"], "no-cache");
    EXPECT_EQ(a.headers["Cross-Origin-Embedder-Policy"], "require-corp");
  }

  // A file with no gzipped copy goes as it is to every browser.
  HttpAnswer icon = c.Send("GET", "/icon-192.png", {}, {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(icon.contentType, "image/png");
  EXPECT_EQ(icon.headers.count("Content-Encoding"), 0u);
  EXPECT_EQ(c.Get("/manifest.webmanifest").contentType, "application/manifest+json");

  // Tags: the plain and the gzipped file differ; a matching If-None-Match is a 304 with no body.
  const std::string plainTag = c.Get("/ringshot.js").headers["ETag"];
  const std::string packedTag =
      c.Send("GET", "/ringshot.js", {}, {}, {{"Accept-Encoding", "gzip"}}).headers["ETag"];
  ASSERT_FALSE(plainTag.empty());
  EXPECT_NE(plainTag, packedTag);
  HttpAnswer same = c.Send("GET", "/ringshot.js", {}, {}, {{"If-None-Match", plainTag}});
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());
  EXPECT_EQ(c.Send("GET", "/ringshot.js", {}, {},
                   {{"If-None-Match", "W/" + plainTag + ", \"other\""}})
                .status,
            304);
  EXPECT_EQ(c.Send("GET", "/ringshot.js", {}, {}, {{"If-None-Match", "\"other\""}}).status, 200);
  // The gzipped browser's tag does not stand for the plain file.
  EXPECT_EQ(c.Send("GET", "/ringshot.js", {}, {}, {{"If-None-Match", packedTag}}).status, 200);

  // A copy older than its file (a build cut short) is not sent: the file is.
  std::filesystem::last_write_time(web / "ringshot.js.gz",
                                   std::filesystem::last_write_time(web / "ringshot.js") -
                                       std::chrono::hours(1));
  HttpAnswer stale = c.Send("GET", "/ringshot.js", {}, {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(stale.body, "var Module;");
  EXPECT_EQ(stale.headers.count("Content-Encoding"), 0u);
}
