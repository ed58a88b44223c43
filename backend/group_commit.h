#pragma once
// Statistic updates, stored by group commit: updates from every client queue up, and one writer
// thread stores everything queued in one transaction of the store, then acknowledges each. An
// update is acknowledged only once it is committed, yet a busy backend pays one commit for many
// updates. When a batch fails, each call in it is tried alone, so one call's failure is nobody
// else's.
//
// Repeated updates replace the value; an unchanged value keeps its sequence number, and so its
// place among equals (the store's StatisticSink sees to that).
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_store.h"

namespace ringshot::backend {

class GroupCommit {
 public:
  // One commit stores at most this many queued calls, so an answer never waits on a huge batch.
  static constexpr std::size_t kMaxBatch = 1024;

  GroupCommit(BackendStore& store, const services::StatisticCatalog& catalog);
  ~GroupCommit();  // stores what is queued, then stops
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Queues one player's checked updates (a list is stored whole or not at all); `done` runs on
  // the writer thread once they are stored or have failed.
  void Submit(std::string playerId, std::vector<services::StatisticUpdate> updates,
              services::StatisticsDone done);

 private:
  struct Pending {
    std::string playerId;
    std::vector<services::StatisticUpdate> updates;
    services::StatisticsDone done;
  };
  void Run();
  // Stores one batch and answers each call in it: the one place every commit passes.
  void Commit(std::vector<Pending>& batch);
  std::vector<StatisticWrite> Values(const std::vector<Pending*>& calls) const;

  BackendStore& m_store;
  const services::StatisticCatalog& m_catalog;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Pending> m_queue;
  bool m_stop = false;
  std::thread m_thread;  // started by the first update
};

}  // namespace ringshot::backend
