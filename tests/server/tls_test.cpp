// HTTPS: the server on a certificate scripts/make-cert made, its page and backend over TLS, plain
// HTTP to its port sent to the https address, and a certificate or key it cannot use refused at
// start with words that say which file and why (and never the key itself).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

using namespace ringshot::testing;

namespace {

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A certificate and key made by the project's own script, in `dir`.
void MakeCert(const std::filesystem::path& dir) {
  ProcessSpec spec;
  spec.program = RINGSHOT_SOURCE_DIR "/scripts/make-cert";
  spec.args = {dir.string()};
  ProcessResult made = RunProcess(spec);
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_TRUE(std::filesystem::is_regular_file(dir / "cert.pem")) << made.err;
  // The key is its owner's alone, and nothing the script says shows it.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(made.err.find("PRIVATE KEY"), std::string::npos) << made.err;
}

}  // namespace

TEST(Tls, ServesThePageAndTheBackendOverHttpsAndSendsPlainHttpThere) {
  TempDir dir("server-tls");
  const auto tls = dir.Dir("tls");
  ASSERT_NO_FATAL_FAILURE(MakeCert(tls));
  const auto web = dir.Dir("web");
  std::ofstream(web / "index.html") << "<!doctype html><title>ringshot</title>";
  ServerProcess server(dir.Dir("data"),
                       {"--web-dir", web.string(), "--tls-cert", (tls / "cert.pem").string(),
                        "--tls-key", (tls / "key.pem").string()});
  ASSERT_NE(server.Port(), 0) << server.Log();

  // The certificate names 127.0.0.1, and the client trusts it alone.
  HttpClient c = HttpClient::Tls("127.0.0.1", server.Port(), (tls / "cert.pem").string());
  HttpAnswer page = c.Get("/");
  ASSERT_EQ(page.status, 200) << page.error;
  EXPECT_EQ(page.body, "<!doctype html><title>ringshot</title>");
  EXPECT_EQ(page.headers["Cross-Origin-Opener-Policy"], "same-origin");
  EXPECT_EQ(page.headers["Cross-Origin-Embedder-Policy"], "require-corp");

  // A backend call and one made with the session it gave, on the same kept connection.
  HttpAnswer login =
      c.Post("/v1/backend/LoginWithDevice",
             {{"titleId", "ringshot"}, {"deviceId", "tls-phone"}, {"createAccount", true}});
  ASSERT_EQ(login.status, 200) << login.body << login.error;
  const nlohmann::json session = login.Json();
  ASSERT_TRUE(session.contains("sessionTicket")) << login.body;
  HttpAnswer info = c.Post("/v1/backend/GetAccountInfo", nlohmann::json::object(),
                           session["sessionTicket"].get<std::string>());
  ASSERT_EQ(info.status, 200) << info.body;
  EXPECT_EQ(info.Json()["result"]["playerId"], session["result"]["playerId"]);
  EXPECT_TRUE(info.keepAlive);

  // Plain HTTP to the same port: a browser is sent to the https address of what it asked for,
  // with the host it used; a Host no browser would send is refused instead of echoed.
  HttpClient plain("127.0.0.1", server.Port());
  HttpAnswer moved = plain.Get("/play?server=here");
  EXPECT_EQ(moved.status, 308) << moved.error;
  EXPECT_EQ(moved.headers["Location"],
            "https://127.0.0.1:" + std::to_string(server.Port()) + "/play?server=here");
  HttpAnswer odd = plain.Send("GET", "/", {}, {}, {{"Host", "evil.example/x?"}});
  EXPECT_EQ(odd.status, 400);
  EXPECT_EQ(odd.headers.count("Location"), 0u);
  // The HTTPS side goes on serving after plain requests came to its port.
  EXPECT_EQ(c.Get("/healthz").status, 200);
}

TEST(Tls, ACertificateOrKeyItCannotUseStopsTheStartClearly) {
  TempDir dir("server-tls-bad");
  const auto tls = dir.Dir("tls");
  const auto other = dir.Dir("other");
  ASSERT_NO_FATAL_FAILURE(MakeCert(tls));
  ASSERT_NO_FATAL_FAILURE(MakeCert(other));
  const std::string cert = (tls / "cert.pem").string(), key = (tls / "key.pem").string();
  std::ofstream(dir.File("garbage.pem")) << "not a key\n";
  const std::string keyText = Read(key);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"--tls-cert", cert, "--tls-key", dir.File("missing.pem")},
       1,
       "cannot read the TLS private key " + dir.File("missing.pem") + ": No such file"},
      {{"--tls-cert", dir.File("missing.pem"), "--tls-key", key},
       1,
       "cannot read the TLS certificate " + dir.File("missing.pem")},
      {{"--tls-cert", cert, "--tls-key", dir.File("garbage.pem")},
       1,
       "cannot use the TLS private key " + dir.File("garbage.pem")},
      // The key of another certificate.
      {{"--tls-cert", cert, "--tls-key", (other / "key.pem").string()},
       1,
       "is not the key of the certificate " + cert},
      // A key is given as a certificate.
      {{"--tls-cert", key, "--tls-key", key}, 1, "cannot use the TLS certificate " + key},
      {{"--tls-cert", cert}, 2, "--tls-cert and --tls-key go together"},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.says);
    ServerProcess server(dir.Dir("case" + std::to_string(n++)), k.args);
    EXPECT_EQ(server.Port(), 0);
    auto status = server.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, k.status) << server.Log();
    const std::string log = server.Log();
    EXPECT_NE(log.find(k.says), std::string::npos) << log;
    EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos) << log;
    EXPECT_EQ(log.find(keyText.substr(28, 40)), std::string::npos) << log;
  }
}
