// The statistic writer's group commit when the file is locked: an update is acknowledged only
// once it is stored, whether it failed alone, in a batch, or in the retry of a failed batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "backend/sqlite/sqlite_backend_engine.h"
#include "backend/sqlite/sqlite_db.h"
#include "tests/support/temp_dir.h"

namespace ringshot::services {
namespace {
using testing::TempDir;

TEST(GroupCommitTest, WithTheWriteLockHeldElsewhereNoUpdateIsAcknowledgedUnstored) {
  TempDir dir;
  const std::string file = dir.File("backend.sqlite");
  SqliteBackendEngine backend(file);
  constexpr int kPlayers = 3;
  std::vector<std::string> tickets, ids;
  for (int i = 0; i < kPlayers; ++i) {
    auto in = backend.LoginWithDevice({"TITLE", "device-" + std::to_string(i), true, {}});
    ASSERT_TRUE(in.Ok()) << in.error.Report();
    tickets.push_back(in.result->sessionTicket);
    ids.push_back(in.result->result.playerId);
  }

  SqliteDb holder(file);
  ASSERT_TRUE(holder.Ok()) << holder.OpenError();
  ASSERT_TRUE(holder.Exec("BEGIN IMMEDIATE")) << holder.LastError();

  // The first update occupies the writer, waiting for the lock; the other two queue behind it and
  // go into one batch, which fails whole and is then tried call by call, all under the lock.
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::optional<BackendOutcome<EmptyResult>>> acks(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    backend.SubmitPlayerStatistics(tickets[i], {{"Trophies", 100 + i}},
                                   [&, i](const BackendOutcome<EmptyResult>& o) {
                                     std::lock_guard lock(mutex);
                                     acks[i] = o;
                                     answered.notify_all();
                                   });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::minutes(3), [&] {
      return std::all_of(acks.begin(), acks.end(), [](const auto& a) { return a.has_value(); });
    })) << "the writer did not answer every update";
  }
  ASSERT_TRUE(holder.Exec("ROLLBACK")) << holder.LastError();

  for (int i = 0; i < kPlayers; ++i) {
    SCOPED_TRACE("player " + std::to_string(i));
    auto rank = backend.GetPlayerRank(tickets[0], {"Trophies", ids[i]});
    if (!acks[i]->Ok()) continue;  // an error promises nothing either way
    ASSERT_TRUE(rank.Ok()) << "acknowledged, yet not stored: " << rank.error.Report();
    EXPECT_EQ(rank.result->statValue, 100 + i);
  }
  // Once the lock is gone the writer stores again.
  auto later = backend.UpdatePlayerStatistics(tickets[0], {{"Trophies", 7}});
  EXPECT_TRUE(later.Ok()) << later.error.Report();
}

}  // namespace
}  // namespace ringshot::services
