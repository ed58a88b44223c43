#pragma once
// Statistic updates, stored by group commit: updates from every client queue up, and one writer
// thread stores everything queued in one transaction, then acknowledges each. An update is
// acknowledged only once it is committed, yet a busy backend pays one commit for many updates.
//
// The writer never checkpoints the WAL itself (the copy back into the file ends in a disk flush
// that can take longer than many commits): a thread of its own does, once the WAL has grown.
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
#include "backend/sqlite/sqlite_pool.h"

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
  void WalGrew(int frames);
  void Checkpoints();

  SqlitePool& m_pool;
  const StatisticCatalog& m_catalog;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Pending> m_queue;
  bool m_stop = false;
  std::thread m_thread;  // started by the first update

  std::mutex m_walMutex;
  std::condition_variable m_walWake;
  int m_walDue = 0;  // the WAL's length in frames when a checkpoint was last asked for; 0: none
  bool m_walStop = false;
  std::thread m_checkpointer;  // started by the first WAL long enough to copy back
};

}  // namespace ringshot::services
