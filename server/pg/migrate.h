#pragma once
// Moves a world from its SQLite files onto PostgreSQL: documents, players with their sign-in
// methods and statistics, the statistics' sort orders and the auth users with their links. Rows
// already on PostgreSQL are left as they are (a re-run completes an interrupted move and never
// overwrites what players did since), and the counts are verified at the end. Statistics keep their
// order among equal values, placed after whatever the target already ranks.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ringshot::server::pg {

// The SQLite files of a world; a file that is empty or missing holds nothing to move.
struct SqliteWorld {
  std::string documentsFile;
  std::string backendFile;  // the backend's tables and the auth users
};

struct MigrationProgress {
  std::string table;
  std::int64_t done = 0;
  std::int64_t total = 0;
};

struct MigratedTable {
  std::string name;
  std::int64_t source = 0;   // rows in the SQLite file
  std::int64_t copied = 0;   // rows written now
  std::int64_t present = 0;  // rows the target held already
  std::int64_t target = 0;   // rows in the target afterwards
};

struct MigrationResult {
  std::string error;  // empty when everything moved and the counts agree
  std::vector<MigratedTable> tables;
  bool Ok() const { return error.empty(); }
};

using MigrationProgressFn = std::function<void(const MigrationProgress&)>;

MigrationResult MigrateWorld(const SqliteWorld& from, const std::string& toUrl,
                             const MigrationProgressFn& progress = nullptr);

}  // namespace ringshot::server::pg
