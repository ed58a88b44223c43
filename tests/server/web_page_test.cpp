// The game's web page as ringshot-server serves it: its fixed set of files from --web-dir, with
// the headers a page with threads needs, and nothing else from that folder.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/server_process.h"
#include "tests/support/http_client.h"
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
  for (const std::string path : {"/secret.txt", "/../web/secret.txt", "/ringshot.js/../secret.txt", "/%2e%2e/secret.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(c.Get(path).status, 404);
  }
  // A page file the build has not made yet says how to make it.
  HttpAnswer missing = c.Get("/ringshot.data");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("make web"), std::string::npos) << missing.body;
}
