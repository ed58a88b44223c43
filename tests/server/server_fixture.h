#pragma once
// A real ringshot-server on a fresh data folder, a client to it, and the calls tests make often.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace ringshot::testing {

struct Guest {
  std::string ticket;
  std::string playerId;
};

// The options that put a server on the store: none for SQLite (world.db in its data folder), a
// fresh database of the test binary's cluster for PostgreSQL.
inline std::vector<std::string> StoreOptions(Store store) {
  if (store == Store::Sqlite) return {};
  return {"--store", FreshDatabaseUrl()};
}

inline std::vector<std::string> Joined(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The body of a document call: the document named, with its fields.
inline nlohmann::json Doc(const std::string& collection, const std::string& id,
                          nlohmann::json fields = nlohmann::json::object()) {
  return {{"collection", collection}, {"id", id}, {"fields", fields}};
}

#define RINGSHOT_ON_BOTH_STORES(Suite)                                                       \
  INSTANTIATE_TEST_SUITE_P(Stores, Suite, ::testing::Values(Store::Sqlite, Store::Postgres), \
                           StoreName)

// Run on each store (TEST_P, RINGSHOT_ON_BOTH_STORES).
class ServerFixture : public ::testing::TestWithParam<Store> {
 protected:
  explicit ServerFixture(std::vector<std::string> extra = {})
      : m_dir("server"),
        m_store(StoreOptions(GetParam())),
        m_server(std::make_unique<ServerProcess>(m_dir.Path(), Joined(m_store, extra))) {}

  bool OnSqlite() const { return GetParam() == Store::Sqlite; }
  // Another start of the server on the same folder and store.
  std::unique_ptr<ServerProcess> Restart(std::vector<std::string> extra = {}) {
    return std::make_unique<ServerProcess>(m_dir.Path(), Joined(m_store, extra));
  }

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
  std::vector<std::string> m_store;
  std::unique_ptr<ServerProcess> m_server;
};

}  // namespace ringshot::testing
