#include "services/backend_statistics.h"

#include "services/backend_store.h"

namespace ringshot::services {
namespace {
// One commit stores at most this many queued calls, so an answer never waits on a huge batch.
constexpr std::size_t kMaxBatch = 1024;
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
  {
    auto db = m_pool.AcquireWriter();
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
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].done) batch[i].done(outcomes[i]);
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
