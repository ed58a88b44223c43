#include "tests/pg/pg_environment.h"

#include <atomic>
#include <memory>

namespace ringshot::testing {
namespace {

std::unique_ptr<PgCluster>& Cluster() {
  static std::unique_ptr<PgCluster> cluster;
  return cluster;
}

class PgEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Cluster() = std::make_unique<PgCluster>(); }
  void TearDown() override { Cluster().reset(); }
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

}  // namespace

PgCluster& SharedCluster() { return *Cluster(); }

std::string FreshDatabaseUrl() {
  static std::atomic<int> next{0};
  auto& cluster = Cluster();
  if (!cluster || !cluster->Ok()) {
    ADD_FAILURE() << "no PostgreSQL cluster: " << (cluster ? cluster->Error() : "not started");
    return {};
  }
  std::string url = cluster->CreateDatabase("t" + std::to_string(next++));
  if (url.empty()) ADD_FAILURE() << cluster->Error();
  return url;
}

}  // namespace ringshot::testing
