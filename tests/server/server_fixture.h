#pragma once
// A real ringshot-server on a fresh data folder, a client to it, and the calls tests make often.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_process.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

namespace ringshot::testing {

struct Guest {
  std::string ticket;
  std::string playerId;
};

class ServerFixture : public ::testing::Test {
 protected:
  explicit ServerFixture(std::vector<std::string> extra = {})
      : m_dir("server"), m_server(std::make_unique<ServerProcess>(m_dir.Path(), std::move(extra))) {}

  void SetUp() override { ASSERT_NE(m_server->Port(), 0) << m_server->Log(); }

  HttpClient Client() { return HttpClient("127.0.0.1", m_server->Port()); }

  // A guest signed in on its own device (made on first use).
  Guest SignIn(HttpClient& c, const std::string& device) {
    auto a = c.Post("/v1/backend/LoginWithDevice",
                    {{"titleId", "ringshot"}, {"deviceId", device}, {"createAccount", true}});
    EXPECT_EQ(a.status, 200) << a.body << a.error;
    auto j = a.Json();
    if (!j.is_object() || !j.contains("sessionTicket")) return {};
    return {j["sessionTicket"].get<std::string>(), j["result"]["playerId"].get<std::string>()};
  }

  TempDir m_dir;
  std::unique_ptr<ServerProcess> m_server;
};

}  // namespace ringshot::testing
