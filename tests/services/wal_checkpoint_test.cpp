// The statistic writer never copies the WAL back into the file on its own thread: its commits
// skip SQLite's checkpoints and a thread of its own does the copying once the WAL has grown.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "backend/group_commit.h"
#include "backend/sqlite/sqlite_backend_store.h"
#include "backend/sqlite/sqlite_db.h"
#include "tests/support/temp_dir.h"

namespace ringshot::services {
namespace {
using testing::TempDir;

// Writes `rows` rows of 2 KB, one transaction each.
void Fill(SqliteDb& db, int rows) {
  for (int i = 0; i < rows; ++i) {
    SqliteDb::Statement insert(db, "INSERT INTO t (v) VALUES (zeroblob(2048))");
    ASSERT_TRUE(insert.Run()) << db.LastError();
  }
}

TEST(WalCheckpoint, DeferredCommitsLeaveTheWalToAnExplicitCheckpoint) {
  TempDir dir("wal");
  SqliteDb db(dir.File("w.sqlite"));
  ASSERT_TRUE(db.Ok()) << db.OpenError();
  ASSERT_TRUE(db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)"));
  db.DeferCheckpoints(true);
  Fill(db, 1500);
  // SQLite's own checkpoint would have started the WAL over well before this.
  EXPECT_GT(db.WalFrames(), 1500);

  SqliteDb other(dir.File("w.sqlite"));
  ASSERT_TRUE(other.Ok()) << other.OpenError();
  EXPECT_TRUE(other.CheckpointWal(SqliteDb::Checkpoint::Passive));
  Fill(db, 1);  // everything was copied back, so this write starts the WAL over
  EXPECT_LT(db.WalFrames(), 10);

  db.DeferCheckpoints(false);
  Fill(db, 1500);
  EXPECT_LT(db.WalFrames(), 1100);  // SQLite's checkpoints are back
  EXPECT_TRUE(other.CheckpointWal(SqliteDb::Checkpoint::Restart));
}

TEST(WalCheckpoint, TheWritersWalIsCopiedBackBesideIt) {
  TempDir dir("wal");
  const std::string path = dir.File("stats.sqlite");
  auto opened = std::make_unique<SqlitePool>(path, 2, backend::kSqliteBackendSchema);
  SqlitePool& pool = *opened;
  ASSERT_TRUE(pool.Ok()) << pool.OpenError();
  StatisticCatalog catalog;
  catalog.Add("Trophies", SortOrder::Descending);
  {
    auto db = pool.AcquireWriter();
    SqliteDb::Transaction tx(*db);
    for (int i = 0; i < 600; ++i) {
      auto& add = db->Cached("INSERT INTO players (player_id, created_at) VALUES (?1, 0)");
      ASSERT_TRUE(add.Bind(1, "P" + std::to_string(i)).Run()) << db->LastError();
    }
    ASSERT_TRUE(tx.Commit());
    ASSERT_TRUE(db->CheckpointWal(SqliteDb::Checkpoint::Restart));
  }
  const auto before = std::filesystem::file_size(path);
  backend::SqliteBackendStore store(std::move(opened));
  {
    backend::GroupCommit writer(store, catalog);
    // Enough single commits, each to a new row, to pass the WAL length that asks for a copy.
    for (int i = 0; i < 600; ++i) {
      std::promise<bool> stored;
      writer.Submit("P" + std::to_string(i), {{"Trophies", i}},
                    [&](const BackendOutcome<EmptyResult>& o) { stored.set_value(o.Ok()); });
      ASSERT_TRUE(stored.get_future().get());
    }
    // Only the checkpoint thread can grow the file while the pool's connections stay open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::file_size(path) == before &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(std::filesystem::file_size(path), before);
  }
  auto db = pool.Acquire();
  SqliteDb::Statement count(*db, "SELECT COUNT(*) FROM statistics");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), 600);
}

}  // namespace
}  // namespace ringshot::services
