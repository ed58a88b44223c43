#pragma once
// The game backend's store on one SQLite file (WAL): players, their sign-ins (device ids as
// SHA-256 digests: the file never holds a credential in the clear), one whole-number value per
// player per statistic and the change counter, with boards ranked in memory (an order-statistic
// index per statistic, kept current through the change counter), so any page stays cheap at
// millions of players. Several processes may read and write one file at once. Only storage: the rules are backend/core_backend_engine.*.
//
// The group commit's writer never checkpoints the WAL itself (the copy back into the file ends in
// a disk flush that can take longer than many commits): a thread of its own does, once the WAL
// has grown (WalGrew, the one place that decides).
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backend/backend_store.h"
#include "backend/sqlite/sqlite_commit_watch.h"
#include "backend/sqlite/sqlite_pool.h"

namespace ringshot::backend {

// rank_key is the value in rank order (negated for descending statistics); seq is the moment a
// value last changed, taken from the 'seq' counter inside the writing transaction, so it orders
// equal values by who reached them first across every process writing the file. Every change a
// leaderboard shows moves the counter, so readers can tell when what they keep is stale.
inline constexpr const char* kSqliteBackendSchema =
    "CREATE TABLE IF NOT EXISTS players ("
    "  player_id TEXT PRIMARY KEY, display_name TEXT, avatar_url TEXT,"
    "  created_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS logins ("
    "  kind TEXT NOT NULL, external_id TEXT NOT NULL,"
    "  player_id TEXT NOT NULL REFERENCES players(player_id),"
    "  PRIMARY KEY (kind, external_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS logins_by_player ON logins(player_id, kind);"
    "CREATE TABLE IF NOT EXISTS statistics ("
    "  name TEXT NOT NULL, player_id TEXT NOT NULL REFERENCES players(player_id),"
    "  value INTEGER NOT NULL, rank_key INTEGER NOT NULL, seq INTEGER NOT NULL,"
    "  PRIMARY KEY (name, player_id)) WITHOUT ROWID;"
    // Pages and ranks come from the in-memory rank index, so the file keeps no index in board
    // order (each write would move a row in it); files made before lose theirs.
    "DROP INDEX IF EXISTS statistics_rank;"
    // Serves the in-memory rank index catching up on what changed since it last looked.
    "CREATE INDEX IF NOT EXISTS statistics_changes ON statistics(name, seq);"
    "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO counters (name, value) VALUES ('seq', 0);"
    // Counts changes to players' names and pictures, by any process, for the profiles pages
    // keep (BackendStore::ProfilesVersion).
    "INSERT OR IGNORE INTO counters (name, value) VALUES ('profiles', 0);"
    "CREATE TRIGGER IF NOT EXISTS players_profile_changed AFTER UPDATE OF display_name, avatar_url "
    "ON players BEGIN UPDATE counters SET value = value + 1 WHERE name = 'profiles'; END;"
    "CREATE TABLE IF NOT EXISTS statistic_orders ("
    "  name TEXT PRIMARY KEY, descending INTEGER NOT NULL) WITHOUT ROWID;";

class SqliteBackendStore : public BackendStore {
 public:
  // A WAL this long (in pages) is copied back into the file, as SQLite's own checkpoints would.
  static constexpr int kCheckpointFrames = 1000;
  // Readers that keep old snapshots can stop a passive checkpoint from catching up; past this
  // length the checkpoint waits for them (and holds writers back) so the WAL cannot grow unbounded.
  static constexpr int kWalBound = 64 * 1024;

  // The pool must have opened.
  explicit SqliteBackendStore(std::unique_ptr<SqlitePool> pool);
  ~SqliteBackendStore() override;

  bool RecordedOrders(std::vector<services::StatisticConfig>& orders, std::string* error) override;
  bool Reorder(const std::vector<services::StatisticConfig>& statistics,
               std::string* error) override;
  std::unique_ptr<StoreTransaction> Write() override;
  std::unique_ptr<StoreTransaction> Read() override;
  std::int64_t PagesVersion() override;
  std::vector<StoredRow> PageRows(const std::string& statistic, std::int32_t start,
                                  std::int32_t count,
                                  const std::vector<std::string>* onlyPlayers) override;
  const services::RankIndex* BoardIndex(const std::string& statistic,
                                        services::SortOrder order) override;
  void ReadProfiles(const std::vector<std::string>& playerIds, PageProfiles& out) override;
  std::optional<std::int64_t> ProfilesVersion() override;
  std::optional<services::RankIndex::Place> PlaceOf(const std::string& statistic,
                                                    services::SortOrder order,
                                                    const std::string& playerId) override;
  std::unique_ptr<StatisticSink> StatisticWriter() override;
  std::vector<services::PlayerSummary> ListPlayers() override;

  // The group commit's writer left the WAL `frames` long: copied back beside it when long enough.
  void WalGrew(int frames);
  // The group commit's writer stored `changed` (the values that changed) under the change
  // counter's numbers after `from` up to `to`: kept for the indexes to take without a read.
  void Stored(std::int64_t from, std::int64_t to, const std::vector<StatisticWrite>& changed,
              const std::vector<std::int64_t>& seqs);

 private:
  void Checkpoints();
  services::RankIndex& IndexOf(const std::string& statistic, services::SortOrder order);
  // Catches the index up to the file's change counter as it is now (throws on failure).
  void CatchUp(services::RankIndex& index, const std::string& statistic);
  // The change counter as last read, when no commit has come to the file since; nothing when
  // one may have (or the file cannot be watched).
  std::optional<std::int64_t> UnchangedCounter();
  // The change counter read from the file on `db` (throws on failure).
  std::int64_t ReadCounter(SqliteDb& db);

  std::unique_ptr<SqlitePool> m_pool;
  // Ranks and pages ask the file for its change counter only after a commit to it.
  std::unique_ptr<SqliteCommitWatch> m_watch;
  std::mutex m_counterMutex;
  SqliteCommitWatch::Mark m_counterMark{};  // the WAL index's header, read before the counter
  std::int64_t m_counter = -1;              // -1: not read yet
  std::mutex m_indexMutex;
  std::map<std::string, std::unique_ptr<services::RankIndex>> m_indexes;
  // What this process's writer stored since each index last caught up, in one run of the
  // counter's numbers per statistic (a gap, another writer's commit, starts the run afresh).
  struct StoredRun {
    std::int64_t from = -1;
    std::int64_t to = -1;
    std::vector<services::RankIndex::Row> rows;
  };
  static constexpr std::size_t kMaxStoredRows = 100000;  // unread past this: the file is read
  std::mutex m_storedMutex;
  std::map<std::string, StoredRun> m_stored;  // by statistic, for the indexes there are

  std::mutex m_walMutex;
  std::condition_variable m_walWake;
  int m_walDue = 0;  // the WAL's length in frames when a checkpoint was last asked for; 0: none
  bool m_walStop = false;
  std::thread m_checkpointer;  // started by the first WAL long enough to copy back
};

// Opens the file at `path` (":memory:" for none) as the engine's configuration says.
class SqliteBackendStoreOpener : public BackendStoreOpener {
 public:
  SqliteBackendStoreOpener(std::string path, std::size_t connections, bool readOnly);
  std::unique_ptr<BackendStore> Connect(std::string* error) override;
  // A lock held by another process (a brand-new file being set up, a long write) is waited for
  // as long as SQLite waits for any lock, then the open is tried again at the next call.
  bool MayPass(const std::string& error) const override;
  std::chrono::milliseconds Patience() const override { return std::chrono::seconds(10); }

 private:
  const std::string m_path;
  const std::size_t m_connections;
  const bool m_readOnly;
};

}  // namespace ringshot::backend
