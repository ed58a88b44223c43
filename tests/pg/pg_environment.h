#pragma once
// One PostgreSQL cluster per test binary (started at the first need, stopped by a global test
// environment), a fresh database per test, and the two stores the engine contract runs on.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"

namespace ringshot::testing {

// Where a contract test keeps its store: a SQLite file in a temporary directory, or a fresh
// PostgreSQL database.
struct StoreLocation {
  explicit StoreLocation(Store store) : kind(store) {
    if (kind == Store::Postgres) url = FreshDatabaseUrl();
  }
  std::string SqliteFile(const std::string& name) const { return dir.File(name); }
  Store kind;
  TempDir dir{"pg-contract"};
  std::string url;
};

}  // namespace ringshot::testing
