#include "services/backend_statistics.h"

#include "services/answer_batch.h"
#include "services/backend_store.h"

#include <memory>
#include <utility>

namespace ringshot::services {
namespace {
// One commit stores at most this many queued calls, so an answer never waits on a huge batch.
constexpr std::size_t kMaxBatch = 1024;
// A WAL this long (in pages) is copied back into the file, as SQLite's own checkpoints would.
constexpr int kCheckpointFrames = 1000;
// Readers that keep old snapshots can stop a passive checkpoint from catching up; past this
// length the checkpoint waits for them (and holds writers back) so the WAL cannot grow unbounded.
constexpr int kWalBound = 64 * 1024;
}  // namespace

StatisticWriter::StatisticWriter(SqlitePool& pool, const StatisticCatalog& catalog)
    : m_pool(pool), m_catalog(catalog) {}

StatisticWriter::~StatisticWriter() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
  {
    std::lock_guard lock(m_walMutex);
    m_walStop = true;
  }
  m_walWake.notify_one();
  if (m_checkpointer.joinable()) m_checkpointer.join();
}

void StatisticWriter::Submit(std::string playerId, std::vector<StatisticUpdate> updates, Done done) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_queue.push_back({std::move(playerId), std::move(updates), std::move(done)});
  }
  m_wake.notify_one();
}

void StatisticWriter::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopping, and nothing left to store
    std::vector<Pending> batch;
    if (m_queue.size() <= kMaxBatch) {
      batch.swap(m_queue);
    } else {
      auto end = m_queue.begin() + static_cast<std::ptrdiff_t>(kMaxBatch);
      batch.assign(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(end));
      m_queue.erase(m_queue.begin(), end);
    }
    lock.unlock();
    Commit(batch);
    lock.lock();
  }
}

void StatisticWriter::Commit(std::vector<Pending>& batch) {
  std::vector<BackendOutcome<EmptyResult>> outcomes(batch.size());
  int walFrames = 0;
  {
    auto db = m_pool.AcquireWriter();
    db->DeferCheckpoints(true);
    std::vector<Pending*> all;
    for (auto& p : batch) all.push_back(&p);
    if (StoreBatch(*db, all)) {
      for (auto& o : outcomes) o.result = EmptyResult{};
    } else {
      // Something in the batch failed: each call is tried alone, so one call's failure is
      // nobody else's.
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (all.size() > 1 && StoreBatch(*db, {&batch[i]})) {
          outcomes[i].result = EmptyResult{};
        } else {
          outcomes[i].error = backend::StorageError(*db);
        }
      }
    }
    walFrames = db->WalFrames();
    db->DeferCheckpoints(false);  // other writes on this connection keep SQLite's checkpoints
  }
  if (walFrames >= kCheckpointFrames) WalGrew(walFrames);
  AnswerBatch answers;  // one hand-over per network loop for the whole batch
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].done) batch[i].done(outcomes[i]);
  }
}

void StatisticWriter::WalGrew(int frames) {
  if (m_pool.Path() == ":memory:") return;  // no file, no WAL
  {
    std::lock_guard lock(m_walMutex);
    m_walDue = frames;
    if (!m_checkpointer.joinable()) m_checkpointer = std::thread([this] { Checkpoints(); });
  }
  m_walWake.notify_one();
}

void StatisticWriter::Checkpoints() {
  std::unique_ptr<SqliteDb> db;
  std::unique_lock lock(m_walMutex);
  for (;;) {
    m_walWake.wait(lock, [&] { return m_walStop || m_walDue > 0; });
    if (m_walStop) return;
    const int frames = std::exchange(m_walDue, 0);
    lock.unlock();
    // The file is there (statistics were written to it): a missing one is not made afresh.
    if (!db || !db->Ok()) {
      db = std::make_unique<SqliteDb>(m_pool.Path(), SqliteDb::kDefaultBusyTimeoutMs,
                                      m_pool.Path() == ":memory:");
    }
    db->CheckpointWal(frames >= kWalBound ? SqliteDb::Checkpoint::Restart
                                          : SqliteDb::Checkpoint::Passive);
    lock.lock();
  }
}

bool StatisticWriter::StoreBatch(SqliteDb& db, const std::vector<Pending*>& batch) {
  SqliteDb::Transaction tx(db);
  if (!tx.Ok()) return false;
  for (const Pending* p : batch) {
    if (!Store(db, p->playerId, p->updates)) return false;
  }
  return tx.Commit();
}

bool StatisticWriter::Store(SqliteDb& db, const std::string& playerId,
                            const std::vector<StatisticUpdate>& updates) {
  auto seq = backend::TakeSequence(db, static_cast<std::int64_t>(updates.size()));
  if (!seq) return false;
  for (const auto& u : updates) {
    auto& upsert = db.Cached(
        "INSERT INTO statistics (name, player_id, value, rank_key, seq) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (name, player_id) DO UPDATE SET value = excluded.value, "
        "rank_key = excluded.rank_key, seq = excluded.seq WHERE statistics.value != excluded.value");
    auto order = m_catalog.Find(u.statisticName).value_or(SortOrder::Descending);
    upsert.Bind(1, u.statisticName).Bind(2, playerId).Bind(3, std::int64_t{u.value})
        .Bind(4, backend::RankKey(order, u.value)).Bind(5, ++*seq);
    if (!upsert.Run()) return false;
  }
  return true;
}

}  // namespace ringshot::services
