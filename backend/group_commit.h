#pragma once
// Statistic updates, stored by group commit: updates from every client queue up, and one writer
// thread stores everything queued in one transaction of the store, then acknowledges each. An
// update is acknowledged only once it is committed, yet a busy backend pays one commit for many
// updates. When a batch fails, each call in it is tried alone, so one call's failure is nobody
// else's.
//
// Where the store has a pipelined writer, the next batch is sent while the one before commits: a
// second thread receives each batch's commit, in the order sent, and acknowledges it. A batch that
// updates a statistic of a player another batch on its way updates too waits for that one to land,
// so a later post is never stored before an earlier one.
//
// Repeated updates replace the value; an unchanged value keeps its sequence number, and so its
// place among equals (the store's StatisticSink sees to that).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/backend_store.h"

namespace ringshot::backend {

class GroupCommit {
 public:
  // One commit stores at most this many queued calls, so an answer never waits on a huge batch.
  static constexpr std::size_t kMaxBatch = 1024;
  // Batches a pipelined writer has on their way at once.
  static constexpr std::size_t kInFlight = 2;

  GroupCommit(BackendStore& store, const services::StatisticCatalog& catalog);
  ~GroupCommit();  // stores what is queued, then stops
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Queues one player's checked updates (a list is stored whole or not at all); `done` runs on
  // a writer thread once they are stored or have failed.
  void Submit(std::string playerId, std::vector<services::StatisticUpdate> updates,
              services::StatisticsDone done);

 private:
  struct Pending {
    std::string playerId;
    std::vector<services::StatisticUpdate> updates;
    services::StatisticsDone done;
  };
  using Key = std::pair<std::string, std::string>;  // statistic, player
  // A batch sent on the pipelined writer and not yet received.
  struct Flight {
    std::vector<Pending> batch;
    std::set<Key> keys;
    std::chrono::steady_clock::time_point sent;
  };
  using Outcomes = std::vector<services::BackendOutcome<services::EmptyResult>>;

  void Run();   // takes batches off the queue and stores or sends them
  void Land();  // receives the pipelined batches, oldest first
  std::vector<Pending> Take();
  bool Overlaps(const std::set<Key>& keys) const;
  // Stores one batch and answers each call in it (without the pipelined writer).
  void Commit(std::vector<Pending>& batch);
  // After the whole batch failed with `whole`: each call alone on `sink`.
  void EachAlone(std::vector<Pending>& batch, StatisticSink& sink, const std::exception& whole,
                 Outcomes& outcomes) const;
  services::BackendError Failure(const std::exception& e) const;
  static void Answer(std::vector<Pending>& batch, const Outcomes& outcomes);
  std::vector<StatisticWrite> Values(const std::vector<Pending*>& calls) const;

  BackendStore& m_store;
  const services::StatisticCatalog& m_catalog;
  std::mutex m_mutex;
  std::condition_variable m_wake;     // the sender: something queued, a flight landed, stop
  std::condition_variable m_landing;  // the receiver: something sent, stop
  std::vector<Pending> m_queue;
  bool m_stop = false;
  std::unique_ptr<StatisticPipeline> m_pipeline;  // replaced only while nothing is in flight
  bool m_noPipeline = false;                      // the store has none
  std::deque<Flight> m_flights;                   // sent, oldest first
  // How long a pipelined batch takes from sending to landing, on the mean of the recent ones. A
  // batch sent behind another waits half that after it, so it carries what comes meanwhile
  // instead of going out with the first update to come and leaving the rest for a third.
  std::chrono::steady_clock::duration m_flightTime{};
  bool m_landed = false;   // the receiver may stop
  std::thread m_receiver;  // started by the first batch sent
  std::thread m_thread;    // started by the first update
};

}  // namespace ringshot::backend
