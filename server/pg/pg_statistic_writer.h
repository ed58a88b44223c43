#pragma once
// Statistic updates on PostgreSQL, stored by group commit as on SQLite: updates from every client
// queue up, one writer thread stores everything queued in one transaction, then acknowledges each.
// An update is acknowledged only once it is committed. Each commit tells the change feed (this
// instance at once, the others through the notification).
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/pg/pg_change_feed.h"
#include "server/pg/pg_pool.h"
#include "services/backend_config.h"
#include "backend/backend_engine.h"

namespace ringshot::server::pg {

class PgStatisticWriter {
 public:
  PgStatisticWriter(PgPool& pool, const services::StatisticCatalog& catalog, PgChangeFeed& feed);
  ~PgStatisticWriter();  // stores what is queued, then stops
  PgStatisticWriter(const PgStatisticWriter&) = delete;
  PgStatisticWriter& operator=(const PgStatisticWriter&) = delete;

  // Queues one player's checked updates (a list is stored whole or not at all); `done` runs on the
  // writer thread once they are stored or have failed.
  void Submit(std::string playerId, std::vector<services::StatisticUpdate> updates,
              services::StatisticsDone done);

 private:
  struct Pending {
    std::string playerId;
    std::vector<services::StatisticUpdate> updates;
    services::StatisticsDone done;
  };
  void Run();
  void Commit(std::vector<Pending>& batch);
  // Stores the batch in one transaction; throws when it cannot.
  void StoreBatch(pqxx::connection& connection, const std::vector<Pending*>& batch);

  PgPool& m_pool;
  const services::StatisticCatalog& m_catalog;
  PgChangeFeed& m_feed;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Pending> m_queue;
  bool m_stop = false;
  std::thread m_thread;  // started by the first update
};

}  // namespace ringshot::server::pg
