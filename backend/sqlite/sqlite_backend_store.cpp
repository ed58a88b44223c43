/*
 * Keeps players, logins and statistics in a SQLite file and answers rank questions from in-memory
 * indexes that follow it. Each statistics batch takes a range of numbers from the 'seq' counter
 * and stamps the rows it changes. An index catches up by those numbers, from the runs Stored() has
 * kept if they join on, otherwise from the rows with a higher seq. While the commit watch sees no
 * commit, the counter need not be read again. Large batches also wake a background thread that
 * checkpoints the WAL.
 */
#include "backend/sqlite/sqlite_backend_store.h"

#include <nlohmann/json.hpp>

#include <unordered_map>
#include <utility>

namespace ringshot::backend {
using namespace services;

namespace {

// The change counter (see the schema); nothing when it cannot be read.
std::optional<std::int64_t> ChangeCounter(SqliteDb& db) {
  auto& read = db.Cached("SELECT value FROM counters WHERE name = 'seq'");
  if (!read.Step()) return std::nullopt;
  std::int64_t value = read.Int(0);
  read.Reset();  // ends the read transaction now, not at the statement's next use
  return value;
}

// Reserves count numbers and returns the one before the first. With the counter at 40 and count 3
// the UPDATE stores 43 and the result is 40, so the caller uses 41, 42 and 43.
std::int64_t TakeSequence(SqliteDb& db, std::int64_t count) {
  auto& take =
      db.Cached("UPDATE counters SET value = value + ?1 WHERE name = 'seq' RETURNING value");
  take.Bind(1, count);
  if (!take.Step()) throw StoreFailure(db.LastError());
  std::int64_t end = take.Int(0);
  if (!take.Run()) throw StoreFailure(db.LastError());
  return end - count;
}

void Run(SqliteDb& db, SqliteDb::Statement& statement) {
  if (!statement.Run()) throw StoreFailure(db.LastError());
}

// One connection, with a write transaction when it is the writer's.
class SqliteTransaction : public StoreTransaction {
 public:
  SqliteTransaction(SqlitePool& pool, bool write)
      : m_lease(write ? pool.AcquireWriter() : pool.Acquire()), m_db(*m_lease) {
    // A read holds a connection without a surrounding SQL transaction, so two of its queries may
    // see different commits.
    if (write) {
      m_tx = std::make_unique<SqliteDb::Transaction>(m_db);
      if (!m_tx->Ok()) throw StoreFailure(m_db.LastError());
    }
  }

  // One writer at a time holds the file.
  void LockLogin(LoginProvider, const std::string&) override {}
  void LockPlayer(const std::string&) override {}

  std::optional<std::string> FindLogin(LoginProvider provider,
                                       const std::string& externalId) override {
    auto& find = m_db.Cached("SELECT player_id FROM logins WHERE kind = ?1 AND external_id = ?2");
    find.Bind(1, ProviderKey(provider)).Bind(2, externalId);
    std::optional<std::string> player;
    if (find.Step()) player = find.Text(0);
    const bool failed = find.Failed();
    find.Reset();  // a cached statement left mid-row would hold its read snapshot open
    if (failed) throw StoreFailure(m_db.LastError());
    return player;
  }

  std::optional<std::string> LoginOfPlayer(const std::string& playerId,
                                           LoginProvider provider) override {
    // A player can have several logins of one kind; ordering by external_id makes the choice among
    // them the same each time.
    auto& find = m_db.Cached(
        "SELECT external_id FROM logins WHERE player_id = ?1 AND kind = ?2 "
        "ORDER BY external_id LIMIT 1");
    find.Bind(1, playerId).Bind(2, ProviderKey(provider));
    std::optional<std::string> id;
    if (find.Step()) id = find.Text(0);
    find.Reset();
    return id;
  }

  void UpsertLogin(LoginProvider provider, const std::string& externalId,
                   const std::string& playerId) override {
    // An external id that is already linked moves to the new player, so it never leads to two
    // players.
    auto& link = m_db.Cached(
        "INSERT INTO logins (kind, external_id, player_id) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (kind, external_id) DO UPDATE SET "
        "player_id = excluded.player_id");
    link.Bind(1, ProviderKey(provider)).Bind(2, externalId).Bind(3, playerId);
    Run(m_db, link);
  }

  bool RemoveLogin(LoginProvider provider, const std::string& externalId,
                   const std::string& playerId) override {
    // The player id is part of the condition: a login that has since moved to another player
    // stays, and the result is false.
    auto& unlink = m_db.Cached(
        "DELETE FROM logins WHERE kind = ?1 AND external_id = ?2 AND "
        "player_id = ?3");
    unlink.Bind(1, ProviderKey(provider)).Bind(2, externalId).Bind(3, playerId);
    Run(m_db, unlink);
    return m_db.Changes() > 0;
  }

  bool AddPlayer(const std::string& playerId, std::int64_t createdAt) override {
    auto& insert = m_db.Cached(
        "INSERT OR IGNORE INTO players (player_id, created_at) "
        "VALUES (?1, ?2)");
    insert.Bind(1, playerId).Bind(2, createdAt);
    Run(m_db, insert);
    return m_db.Changes() == 1;
  }

  void InsertPlayer(const ImportedPlayer& p, std::int64_t createdAt) override {
    // Unlike AddPlayer(), a conflicting row is an error here and throws. An absent name or avatar
    // is stored as NULL, which ReadPlayer() gives back as an absent value.
    auto& player = m_db.Cached(
        "INSERT INTO players (player_id, display_name, avatar_url, "
        "created_at) VALUES (?1, ?2, ?3, ?4)");
    player.Bind(1, p.playerId).Bind(4, createdAt);
    if (p.displayName)
      player.Bind(2, *p.displayName);
    else
      player.BindNull(2);
    if (p.avatarUrl)
      player.Bind(3, *p.avatarUrl);
    else
      player.BindNull(3);
    Run(m_db, player);
  }

  // Indexes look for rows whose seq is above the number they have reached, so seq has to come from
  // a range reserved with TakeSequence(); a lower one could go unnoticed.
  void InsertStatistic(const StatisticWrite& s, std::int64_t seq) override {
    auto& stat = m_db.Cached(
        "INSERT INTO statistics (name, player_id, value, rank_key, seq) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    stat.Bind(1, s.statistic).Bind(2, s.playerId).Bind(3, s.value).Bind(4, s.rankKey).Bind(5, seq);
    Run(m_db, stat);
  }

  bool ReadPlayer(const std::string& playerId, PlayerProfile& profile) override {
    auto& select = m_db.Cached("SELECT display_name, avatar_url FROM players WHERE player_id = ?1");
    select.Bind(1, playerId);
    if (!select.Step()) return false;
    profile.playerId = playerId;
    profile.displayName = select.OptionalText(0);
    profile.avatarUrl = select.OptionalText(1);
    select.Reset();
    return true;
  }

  void SetPlayerField(PlayerField field, const std::string& playerId,
                      const std::string& value) override {
    // A column name cannot be a bound parameter, hence one statement text per field. An unknown
    // player matches no row and raises no error.
    auto& update = m_db.Cached(field == PlayerField::DisplayName
                                   ? "UPDATE players SET display_name = ?2 WHERE player_id = ?1"
                                   : "UPDATE players SET avatar_url = ?2 WHERE player_id = ?1");
    update.Bind(1, playerId).Bind(2, value);
    Run(m_db, update);
  }

  std::int64_t TakeSequence(std::int64_t count) override {
    // The qualifier is needed because this method hides the free function of the same name.
    return backend::TakeSequence(m_db, count);
  }

  void Commit() override {
    if (m_tx && !m_tx->Commit()) throw StoreFailure(m_db.LastError());
  }

 private:
  // The order of these members matters: m_db refers to the leased connection, and m_tx is
  // destroyed first, before the lease gives that connection back.
  SqlitePool::Lease m_lease;
  SqliteDb& m_db;
  std::unique_ptr<SqliteDb::Transaction> m_tx;
};

// The writer's connection for one batch: its commits skip SQLite's own checkpoints.
class SqliteStatisticSink : public StatisticSink {
 public:
  SqliteStatisticSink(SqliteBackendStore& store, SqlitePool& pool)
      : m_store(store), m_lease(pool.AcquireWriter()) {
    m_lease->DeferCheckpoints(true);
  }
  // The lease is still held while this body runs. WalGrew() just leaves a number and wakes the
  // thread, so the writer is not kept for the length of a checkpoint.
  ~SqliteStatisticSink() override {
    const int frames = m_lease->WalFrames();
    m_lease->DeferCheckpoints(false);  // other writes on this connection keep SQLite's checkpoints
    m_store.WalGrew(frames);
  }

  void Store(const std::vector<StatisticWrite>& values) override {
    SqliteDb& db = *m_lease;
    SqliteDb::Transaction tx(db);
    if (!tx.Ok()) throw StoreFailure(db.LastError());
    // Numbers are reserved for all values, changed or not. With the counter at 10 and three values
    // of which the second is unchanged, the rows get 11 and 13, 12 stays unused, and Stored() is
    // told of the range 10 to 13.
    const std::int64_t from = TakeSequence(db, static_cast<std::int64_t>(values.size()));
    std::int64_t seq = from;
    std::vector<StatisticWrite> changed;
    std::vector<std::int64_t> seqs;
    for (const auto& v : values) {
      // Equal rank keys are ordered by seq, so the player who reached a score first stays ahead.
      // The WHERE leaves a row alone when the same score is sent again; without it the player
      // would fall behind others with that score.
      auto& upsert = db.Cached(
          "INSERT INTO statistics (name, player_id, value, rank_key, seq) VALUES (?1, ?2, ?3, ?4, ?5) "
          "ON CONFLICT (name, player_id) DO UPDATE SET value = excluded.value, "
          "rank_key = excluded.rank_key, seq = excluded.seq WHERE statistics.value != excluded.value");
      upsert.Bind(1, v.statistic)
          .Bind(2, v.playerId)
          .Bind(3, v.value)
          .Bind(4, v.rankKey)
          .Bind(5, ++seq);
      Run(db, upsert);
      if (db.Changes() > 0) {  // an unchanged value keeps its number
        changed.push_back(v);
        seqs.push_back(seq);
      }
    }
    if (!tx.Commit()) throw StoreFailure(db.LastError());
    // Reported after the commit, so the indexes never learn of rows that were rolled back.
    m_store.Stored(from, seq, changed, seqs);
  }

 private:
  SqliteBackendStore& m_store;
  SqlitePool::Lease m_lease;
};

// Judged by the message, as text is what MayPass() receives; SQLite words SQLITE_BUSY as "database
// is locked".
bool Transient(const std::string& error) {
  return error.find("locked") != std::string::npos || error.find("busy") != std::string::npos;
}

}  // namespace

// The watch takes its path from m_pool, since the parameter has been moved from by then; m_pool
// must stay declared before m_watch. Open() may give no watch, and the counter is then read from
// the file each time.
SqliteBackendStore::SqliteBackendStore(std::unique_ptr<SqlitePool> pool)
    : m_pool(std::move(pool)), m_watch(SqliteCommitWatch::Open(m_pool->Path())) {}

SqliteBackendStore::~SqliteBackendStore() {
  {
    // Setting the flag under the mutex keeps the thread from missing it between its check and its
    // wait. The join comes before the members go, because the thread uses m_pool.
    std::lock_guard lock(m_walMutex);
    m_walStop = true;
  }
  m_walWake.notify_one();
  if (m_checkpointer.joinable()) m_checkpointer.join();
}

// Appends to orders; after a failure it may already hold the rows read up to then.
bool SqliteBackendStore::RecordedOrders(std::vector<StatisticConfig>& orders, std::string* error) {
  auto db = m_pool->Acquire();
  SqliteDb::Statement known(*db, "SELECT name, descending FROM statistic_orders ORDER BY name");
  while (known.Step()) {
    orders.push_back({known.Text(0), known.Int(1) ? SortOrder::Descending : SortOrder::Ascending});
  }
  if (known.Failed()) {
    *error = "cannot read " + m_pool->Path() + ": " + db->LastError();
    return false;
  }
  return true;
}

bool SqliteBackendStore::Reorder(const std::vector<StatisticConfig>& statistics,
                                 std::string* error) {
  auto writer = m_pool->AcquireWriter();
  SqliteDb& w = *writer;
  SqliteDb::Transaction tx(w);
  bool ok = tx.Ok();
  for (const auto& s : statistics) {
    if (!ok) break;
    std::int64_t descending = s.order == SortOrder::Descending ? 1 : 0;
    // A descending board stores the negated value, so one ascending sort serves both orders: 50
    // and 30 become -50 and -30, and 50 comes first. Rows whose key is already right are not
    // written, so repeating the call with the same order rewrites no statistics.
    SqliteDb::Statement rekey(w,
                              "UPDATE statistics SET rank_key = CASE WHEN ?2 THEN -value "
                              "ELSE value END WHERE name = ?1 AND rank_key != CASE WHEN ?2 "
                              "THEN -value ELSE value END");
    SqliteDb::Statement remember(w,
                                 "INSERT INTO statistic_orders (name, descending) VALUES "
                                 "(?1, ?2) ON CONFLICT (name) DO UPDATE SET descending = ?2");
    ok = rekey.Bind(1, s.name).Bind(2, descending).Run() &&
         remember.Bind(1, s.name).Bind(2, descending).Run();
  }
  try {
    // Moving the counter by one changes what PagesVersion() reports, although no row gets a new
    // seq. It happens in the same transaction as the new keys, so neither can be seen without the
    // other.
    ok = ok && (TakeSequence(w, 1), true) && tx.Commit();
  } catch (const StoreFailure&) {
    ok = false;
  }
  if (!ok) *error = "cannot prepare " + m_pool->Path() + ": " + w.LastError();
  return ok;
}

std::unique_ptr<StoreTransaction> SqliteBackendStore::Write() {
  return std::make_unique<SqliteTransaction>(*m_pool, true);
}

std::unique_ptr<StoreTransaction> SqliteBackendStore::Read() {
  return std::make_unique<SqliteTransaction>(*m_pool, false);
}

std::int64_t SqliteBackendStore::PagesVersion() {
  if (auto known = UnchangedCounter()) return *known;
  auto db = m_pool->Acquire();
  return ReadCounter(*db);
}

// Gives the remembered counter without touching the database. Nothing means "read it", not "it
// changed": there is no watch, no counter has been read yet, or some commit has moved the mark.
std::optional<std::int64_t> SqliteBackendStore::UnchangedCounter() {
  if (!m_watch) return std::nullopt;
  const auto mark = m_watch->Now();
  std::lock_guard lock(m_counterMutex);
  if (m_counter < 0 || mark != m_counterMark) return std::nullopt;
  return m_counter;
}

std::int64_t SqliteBackendStore::ReadCounter(SqliteDb& db) {
  // The header first: a commit after it moves the header past this mark, so the counter read
  // below is never taken as the file's after a later commit.
  const SqliteCommitWatch::Mark mark = m_watch ? m_watch->Now() : SqliteCommitWatch::Mark{};
  auto counter = ChangeCounter(db);
  if (!counter) throw StoreFailure(db.LastError());
  if (m_watch) {
    // Mark and counter are replaced together. A slower thread may put back an older pair, but its
    // mark then differs from Now() and the cost is one more read.
    std::lock_guard lock(m_counterMutex);
    m_counterMark = mark;
    m_counter = *counter;
  }
  return *counter;
}

// Skips start rows and returns up to count: 20 and 10 give places 21 to 30. A statistic without a
// player row is left out by the join. count must not be negative, because it is also used as an
// unsigned size for the reserve.
std::vector<StoredRow> SqliteBackendStore::PageRows(const std::string& statistic,
                                                    std::int32_t start, std::int32_t count,
                                                    const std::vector<std::string>* onlyPlayers) {
  auto db = m_pool->Acquire();
  auto& select =
      onlyPlayers
          ? db->Cached(
                "SELECT s.player_id, s.value, p.display_name, p.avatar_url FROM statistics s "
                "JOIN players p ON p.player_id = s.player_id WHERE s.name = ?1 "
                "AND s.player_id IN (SELECT value FROM json_each(?4)) "
                "ORDER BY s.rank_key, s.seq LIMIT ?2 OFFSET ?3")
          : db->Cached(
                "SELECT s.player_id, s.value, p.display_name, p.avatar_url FROM statistics s "
                "JOIN players p ON p.player_id = s.player_id WHERE s.name = ?1 "
                "ORDER BY s.rank_key, s.seq LIMIT ?2 OFFSET ?3");
  select.Bind(1, statistic).Bind(2, std::int64_t{count}).Bind(3, std::int64_t{start});
  // The ids travel as one JSON array, so a single cached statement fits a list of any length. An
  // empty list gives no rows, and a repeated id does not repeat its row.
  if (onlyPlayers) select.Bind(4, nlohmann::json(*onlyPlayers).dump());
  std::vector<StoredRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  while (select.Step()) {
    rows.push_back({select.Text(0), select.Int(1), select.OptionalText(2), select.OptionalText(3)});
  }
  if (select.Failed()) throw StoreFailure(db->LastError());
  return rows;
}

RankIndex& SqliteBackendStore::IndexOf(const std::string& statistic, SortOrder order) {
  std::lock_guard lock(m_indexMutex);
  auto& slot = m_indexes[statistic];
  if (!slot) {
    // The order counts on the first call for a statistic; later calls get the existing index
    // whatever order they pass. The index sits behind a pointer, so the returned reference
    // survives growth of the map.
    slot = std::make_unique<RankIndex>(statistic, order);
    std::lock_guard stored(m_storedMutex);
    // Creates an empty run, because Stored() extends just the runs that exist; a statistic nobody
    // has ranked collects no rows.
    m_stored[statistic];
  }
  return *slot;
}

void SqliteBackendStore::Stored(std::int64_t from, std::int64_t to,
                                const std::vector<StatisticWrite>& changed,
                                const std::vector<std::int64_t>& seqs) {
  std::lock_guard lock(m_storedMutex);
  for (auto& [statistic, run] : m_stored) {
    // A run must have no gaps. One that ends at 13 is extended by a batch from 13 to 15, but a
    // batch from 16 shows that numbers were taken elsewhere, so the run starts again at 16. A run
    // that has grown too long is dropped the same way, and the index reads those rows from the
    // file.
    if (run.to != from || run.rows.size() > kMaxStoredRows) run = StoredRun{from, from, {}};
    // The end moves even if the batch has no row for this statistic, which tells its index that it
    // missed nothing.
    run.to = to;
    for (std::size_t i = 0; i < changed.size(); ++i) {
      if (changed[i].statistic == statistic) {
        run.rows.push_back({changed[i].playerId, changed[i].value, seqs[i]});
      }
    }
  }
}

void SqliteBackendStore::CatchUp(RankIndex& index, const std::string& statistic) {
  // A connection only when the file has to be read: its counter after a commit, or the rows
  // changed since the index last caught up.
  std::unique_ptr<SqlitePool::Lease> db;
  auto connection = [&]() -> SqliteDb& {
    if (!db) db.reset(new SqlitePool::Lease(m_pool->Acquire()));
    return **db;
  };
  const auto known = UnchangedCounter();
  const std::int64_t counter = known ? *known : ReadCounter(connection());
  // What this process's writer stored since the index last caught up needs no read.
  StoredRun run;
  {
    std::lock_guard lock(m_storedMutex);
    if (auto it = m_stored.find(statistic);
        it != m_stored.end() && it->second.to > it->second.from) {
      // Takes the rows and leaves an empty run that starts where this one ended, so the next batch
      // still joins on.
      run = std::exchange(it->second, StoredRun{it->second.to, it->second.to, {}});
    }
  }
  // The counter was read before the run was taken, so a batch may have landed in between and
  // run.to can be the higher one, such as 15 against 13. If it is lower, another writer has moved
  // on and the rest comes from the file.
  if (run.to > run.from && index.Follow(run.from, run.to, run.rows) && run.to >= counter) return;
  // The index reads the rows changed since it last caught up.
  auto changes = [&](std::int64_t since, std::vector<RankIndex::Row>& rows) {
    auto& changed = connection().Cached(
        "SELECT player_id, value, seq FROM statistics "
        "WHERE name = ?1 AND seq > ?2");
    // A player whose value changed several times since then comes once, with the latest value and
    // seq.
    changed.Bind(1, statistic).Bind(2, since);
    while (changed.Step()) rows.push_back({changed.Text(0), changed.Int(1), changed.Int(2)});
    return !changed.Failed();
  };
  if (!index.CatchUpTo(counter, changes)) throw StoreFailure(connection().LastError());
}

const RankIndex* SqliteBackendStore::BoardIndex(const std::string& statistic, SortOrder order) {
  RankIndex& index = IndexOf(statistic, order);
  CatchUp(index, statistic);
  return &index;
}

void SqliteBackendStore::ReadProfiles(const std::vector<std::string>& playerIds,
                                      PageProfiles& out) {
  auto db = m_pool->Acquire();
  // One lookup by key each: cheaper than a join over a list (no list to parse, nothing sorted).
  auto& select = db->Cached("SELECT display_name, avatar_url FROM players WHERE player_id = ?1");
  for (const auto& id : playerIds) {
    select.Bind(1, id);
    // An id without a player row adds no entry to out.
    if (select.Step()) out[id] = PageProfile{select.OptionalText(0), select.OptionalText(1)};
    if (select.Failed()) {
      // The text is copied first, as LastError() speaks for the connection's latest call and the
      // reset is another one.
      const std::string error = db->LastError();
      select.Reset();
      throw StoreFailure(error);
    }
    select.Reset();
  }
}

std::optional<std::int64_t> SqliteBackendStore::ProfilesVersion() {
  auto db = m_pool->Acquire();
  auto& count = db->Cached("SELECT value FROM counters WHERE name = 'profiles'");
  const bool counted = count.Step();
  const std::int64_t value = counted ? count.Int(0) : 0;
  const bool failed = count.Failed();
  count.Reset();
  // Thrown before the check for a missing row, so a failed read is not mistaken for a file that
  // has no such counter.
  if (failed) throw StoreFailure(db->LastError());
  // A file made before the count (opened for reading only) keeps no profiles.
  if (!counted) return std::nullopt;
  return value;
}

std::optional<RankIndex::Place> SqliteBackendStore::PlaceOf(const std::string& statistic,
                                                            SortOrder order,
                                                            const std::string& playerId) {
  RankIndex& index = IndexOf(statistic, order);
  CatchUp(index, statistic);
  return index.Find(playerId);
}

std::unique_ptr<StatisticSink> SqliteBackendStore::StatisticWriter() {
  return std::make_unique<SqliteStatisticSink>(*this, *m_pool);
}

void SqliteBackendStore::WalGrew(int frames) {
  if (frames < kCheckpointFrames) return;
  if (m_pool->Path() == ":memory:") return;  // no file, no WAL
  {
    std::lock_guard lock(m_walMutex);
    // The number is overwritten, not added up: batches that end during a checkpoint leave one
    // request, and a single further pass serves them all. The thread starts with the first batch
    // large enough to need it.
    m_walDue = frames;
    if (!m_checkpointer.joinable()) m_checkpointer = std::thread([this] { Checkpoints(); });
  }
  m_walWake.notify_one();
}

void SqliteBackendStore::Checkpoints() {
  std::unique_ptr<SqliteDb> db;
  std::unique_lock lock(m_walMutex);
  for (;;) {
    m_walWake.wait(lock, [&] { return m_walStop || m_walDue > 0; });
    if (m_walStop) return;
    const int frames = std::exchange(m_walDue, 0);
    // The checkpoint runs unlocked on a connection of its own, so WalGrew() need not wait for it.
    // The request was cleared beforehand, so one that arrives meanwhile is seen on the next round.
    lock.unlock();
    // The file is there (statistics were written to it): a missing one is not made afresh.
    if (!db || !db->Ok()) {
      db = std::make_unique<SqliteDb>(m_pool->Path(), SqliteDb::kDefaultBusyTimeoutMs,
                                      m_pool->Path() == ":memory:");
    }
    // A passive checkpoint copies what it can without waiting for readers or writers, which can
    // let the WAL keep growing. From kWalBound frames on, Restart also waits for the readers, so
    // the next writer can begin the WAL again from its start.
    db->CheckpointWal(frames >= kWalBound ? SqliteDb::Checkpoint::Restart
                                          : SqliteDb::Checkpoint::Passive);
    lock.lock();
  }
}

std::vector<PlayerSummary> SqliteBackendStore::ListPlayers() {
  std::vector<PlayerSummary> players;
  auto db = m_pool->Acquire();
  // One read transaction for both passes, so the statistics belong to the players listed.
  if (!db->Exec("BEGIN")) return players;
  // The statistics are gathered by player in one pass and then moved into each summary, which
  // saves a query per player. A player without any keeps an empty map.
  std::unordered_map<std::string, std::map<std::string, std::int32_t>> statistics;
  {
    SqliteDb::Statement stats(*db, "SELECT player_id, name, value FROM statistics");
    while (stats.Step()) {
      statistics[stats.Text(0)][stats.Text(1)] = static_cast<std::int32_t>(stats.Int(2));
    }
  }
  {
    // The logins subqueries are served by logins_by_player.
    SqliteDb::Statement select(
        *db,
        "SELECT p.player_id, p.display_name, p.avatar_url, "
        "  (SELECT external_id FROM logins WHERE player_id = p.player_id AND kind = ?1 "
        "   ORDER BY external_id LIMIT 1), "
        "  (SELECT COUNT(*) FROM logins WHERE player_id = p.player_id AND kind = ?2) "
        "FROM players p ORDER BY p.created_at, p.player_id");
    select.Bind(1, ProviderKey(LoginProvider::Facebook))
        .Bind(2, ProviderKey(LoginProvider::Device));
    while (select.Step()) {
      PlayerSummary p;
      p.playerId = select.Text(0);
      p.displayName = select.OptionalText(1);
      p.avatarUrl = select.OptionalText(2);
      p.facebookId = select.OptionalText(3);
      p.devices = select.Int(4);
      if (auto it = statistics.find(p.playerId); it != statistics.end()) {
        p.statistics = std::move(it->second);
      }
      players.push_back(std::move(p));
    }
  }
  // Both statements ended with their blocks; one still open would keep the read transaction going
  // past the COMMIT.
  db->Exec("COMMIT");
  return players;
}

SqliteBackendStoreOpener::SqliteBackendStoreOpener(std::string path, std::size_t connections,
                                                   bool readOnly)
    : m_path(std::move(path)), m_connections(connections), m_readOnly(readOnly) {}

std::unique_ptr<BackendStore> SqliteBackendStoreOpener::Connect(std::string* error) {
  // A read-only store passes no schema, so opening it does not try to create tables. Each call
  // builds a new pool, so a failed attempt leaves nothing behind for the next.
  auto pool =
      std::make_unique<SqlitePool>(m_path, m_connections,
                                   m_readOnly ? nullptr : kSqliteBackendSchema,
                                   SqlitePoolOptions{m_readOnly, SqliteDb::kDefaultBusyTimeoutMs});
  if (!pool->Ok()) {
    *error = pool->OpenError();
    return nullptr;
  }
  return std::make_unique<SqliteBackendStore>(std::move(pool));
}

bool SqliteBackendStoreOpener::MayPass(const std::string& error) const { return Transient(error); }

}  // namespace ringshot::backend
