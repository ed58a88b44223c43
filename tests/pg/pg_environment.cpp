#include "tests/pg/pg_environment.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace ringshot::testing {
namespace {

std::mutex g_mutex;
std::unique_ptr<PgCluster> g_cluster;

// Started by the first test that asks for a database (the SQLite side of a contract never does),
// stopped when the test binary's tests are over.
std::unique_ptr<PgCluster>& Cluster() {
  std::lock_guard lock(g_mutex);
  if (!g_cluster) g_cluster = std::make_unique<PgCluster>();
  return g_cluster;
}

class PgEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    std::lock_guard lock(g_mutex);
    g_cluster.reset();
  }
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

}  // namespace

PgCluster& SharedCluster() { return *Cluster(); }

std::string FreshDatabaseUrl() {
  static std::atomic<int> next{0};
  auto& cluster = Cluster();
  if (!cluster->Ok()) {
    ADD_FAILURE() << "no PostgreSQL cluster: " << cluster->Error();
    return {};
  }
  std::string url = cluster->CreateDatabase("t" + std::to_string(next++));
  if (url.empty()) ADD_FAILURE() << cluster->Error();
  return url;
}

}  // namespace ringshot::testing

// libpq 15 with libpqxx 6.4 leaves one result unfreed when the server cuts a connection (the
// cut-connection test does that on purpose); the allocation is the library's, never ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:PQmakeEmptyPGresult\n"; }
