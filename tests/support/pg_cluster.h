#pragma once
// A throwaway PostgreSQL cluster for tests: initdb and pg_ctl from the system's PostgreSQL in a
// temporary directory, on a free loopback port with its socket inside that directory, stopped and
// removed when the object goes. PostgreSQL refuses to run as root, so under root the cluster runs
// as the `postgres` system user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ringshot::testing {

class PgCluster {
 public:
  // `durable`: commits reach the disk (fsync on), as a benchmark of durable writes needs; tests
  // leave it off for speed.
  explicit PgCluster(bool durable = false);
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // False (with the reason, the server's log included) when the cluster could not be started.
  bool Ok() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }

  // A postgresql:// URL of `database` on the cluster.
  std::string Url(const std::string& database = "postgres") const;
  // Makes a new, empty database; its URL, or "" (with Error() saying why) on failure.
  std::string CreateDatabase(const std::string& name);

 private:
  // Runs a PostgreSQL program (as `postgres` under root) with its output in the log; its status.
  int Run(const std::string& program, const std::vector<std::string>& args);
  std::string Log() const;

  std::filesystem::path m_dir;
  std::filesystem::path m_bin;
  int m_port = 0;
  bool m_started = false;
  bool m_asPostgres = false;
  bool m_durable = false;
  std::string m_error;
};

// The two stores the tests that run on either are instantiated for.
enum class Store { Sqlite, Postgres };

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

// The cluster of this test binary, started on first use and stopped when its tests are over.
PgCluster& SharedCluster();
// A new empty database for the running test; "" when the cluster is not there (the test fails with
// the reason).
std::string FreshDatabaseUrl();

}  // namespace ringshot::testing
