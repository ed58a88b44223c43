#include "server/pg/pg_statistic_writer.h"

#include "services/answer_batch.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "server/pg/pg_backend_store.h"

namespace ringshot::server::pg {
namespace {
// One commit stores at most this many queued calls, so an answer never waits on a huge batch.
constexpr std::size_t kMaxBatch = 1024;
}  // namespace

PgStatisticWriter::PgStatisticWriter(PgPool& pool, const services::StatisticCatalog& catalog,
                                     PgChangeFeed& feed)
    : m_pool(pool), m_catalog(catalog), m_feed(feed) {}

PgStatisticWriter::~PgStatisticWriter() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void PgStatisticWriter::Submit(std::string playerId, std::vector<services::StatisticUpdate> updates,
                               services::StatisticsDone done) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_queue.push_back({std::move(playerId), std::move(updates), std::move(done)});
  }
  m_wake.notify_one();
}

void PgStatisticWriter::Run() {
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

void PgStatisticWriter::Commit(std::vector<Pending>& batch) {
  std::vector<services::BackendOutcome<services::EmptyResult>> outcomes(batch.size());
  try {
    auto db = m_pool.Acquire();
    std::vector<Pending*> all;
    for (auto& p : batch) all.push_back(&p);
    try {
      StoreBatch(*db, all);
      for (auto& o : outcomes) o.result = services::EmptyResult{};
    } catch (const std::exception& whole) {
      // Something in the batch failed: each call is tried alone, so one call's failure is nobody
      // else's.
      for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
          if (all.size() == 1) throw;
          StoreBatch(*db, {&batch[i]});
          outcomes[i].result = services::EmptyResult{};
        } catch (const std::exception& alone) {
          outcomes[i] = store::StorageFailure<services::EmptyResult>(alone);
        }
      }
    }
  } catch (const std::exception& e) {
    for (auto& o : outcomes) o = store::StorageFailure<services::EmptyResult>(e);
  }
  services::AnswerBatch answers;  // one hand-over per network loop for the whole batch
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].done) batch[i].done(outcomes[i]);
  }
}

void PgStatisticWriter::StoreBatch(pqxx::connection& connection,
                                   const std::vector<Pending*>& batch) {
  std::int64_t rows = 0;
  for (const Pending* p : batch) rows += static_cast<std::int64_t>(p->updates.size());
  pqxx::work tx(connection);
  std::int64_t seq = store::TakeSequence(tx, rows);
  // One statement for the whole batch, unless a player posts one statistic twice in it: then row by
  // row, so the later post is stored after the earlier one as it would be alone.
  std::set<std::pair<std::string, std::string>> seen;
  bool repeated = false;
  nlohmann::json all = nlohmann::json::array();
  for (const Pending* p : batch) {
    for (const auto& u : p->updates) {
      repeated = repeated || !seen.emplace(u.statisticName, p->playerId).second;
      auto order = m_catalog.Find(u.statisticName).value_or(services::SortOrder::Descending);
      all.push_back({{"n", u.statisticName},
                     {"p", p->playerId},
                     {"v", u.value},
                     {"k", services::backend::RankKey(order, u.value)},
                     {"s", ++seq}});
    }
  }
  // Repeated updates replace the value; an unchanged value keeps its sequence number, and so its
  // place among equals.
  constexpr const char* kUpsert =
      " ON CONFLICT (name, player_id) DO UPDATE SET value = excluded.value, "
      "rank_key = excluded.rank_key, seq = excluded.seq WHERE statistics.value <> excluded.value "
      "RETURNING name, player_id, value, seq";
  // The rows that changed, ranked here as soon as they are committed.
  std::map<std::string, std::vector<services::RankIndex::Row>> stored;
  auto keep = [&stored](const pqxx::result& rows) {
    for (const auto& r : rows) {
      stored[r[0].as<std::string>()].push_back(
          {r[1].as<std::string>(), r[2].as<std::int64_t>(), r[3].as<std::int64_t>()});
    }
  };
  if (!repeated) {
    keep(
        tx.exec_params(std::string("INSERT INTO statistics (name, player_id, value, rank_key, seq) "
                                   "SELECT n, p, v, k, s FROM jsonb_to_recordset($1::jsonb) "
                                   "AS x(n TEXT, p TEXT, v BIGINT, k BIGINT, s BIGINT)") +
                           kUpsert,
                       all.dump()));
  } else {
    for (const auto& row : all) {
      keep(tx.exec_params(
          std::string("INSERT INTO statistics (name, player_id, value, rank_key, seq) "
                      "VALUES ($1, $2, $3, $4, $5)") +
              kUpsert,
          row["n"].get<std::string>(), row["p"].get<std::string>(), row["v"].get<std::int64_t>(),
          row["k"].get<std::int64_t>(), row["s"].get<std::int64_t>()));
    }
  }
  store::Announce(tx, seq);
  tx.commit();
  m_feed.Stored(stored, seq);
}

}  // namespace ringshot::server::pg
