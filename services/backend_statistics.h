#pragma once
// Statistic updates, stored by group commit: updates from every client queue up, and one writer
// thread stores everything queued in one transaction, then acknowledges each. An update is
// acknowledged only once it is committed, yet a busy backend pays one commit for many updates.
//
// Repeated updates replace the value; an unchanged value keeps its sequence number, and so its
// place among equals. Sequence numbers come from the file's counter inside the transaction.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/backend_config.h"
#include "services/sqlite_pool.h"

namespace ringshot::services {

class StatisticWriter {
 public:
  using Done = std::function<void(const BackendOutcome<EmptyResult>&)>;

  StatisticWriter(SqlitePool& pool, const StatisticCatalog& catalog);
  ~StatisticWriter();  // stores what is queued, then stops
  StatisticWriter(const StatisticWriter&) = delete;
  StatisticWriter& operator=(const StatisticWriter&) = delete;

  // Queues one player's checked updates (a list is stored whole or not at all); `done` runs on
  // the writer thread once they are stored or have failed.
  void Submit(std::string playerId, std::vector<StatisticUpdate> updates, Done done);
  // All updates or none, now, on the caller's connection inside its transaction.
  bool Store(SqliteDb& db, const std::string& playerId, const std::vector<StatisticUpdate>& updates);

 private:
  struct Pending {
    std::string playerId;
    std::vector<StatisticUpdate> updates;
    Done done;
  };
  void Run();
  void Commit(std::vector<Pending>& batch);
  bool StoreBatch(SqliteDb& db, const std::vector<Pending*>& batch);

  SqlitePool& m_pool;
  const StatisticCatalog& m_catalog;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Pending> m_queue;
  bool m_stop = false;
  std::thread m_thread;  // started by the first update
};

}  // namespace ringshot::services
