#include "backend/group_commit.h"

#include "backend/answer_batch.h"

#include <iterator>
#include <utility>

namespace ringshot::backend {
using namespace services;

GroupCommit::GroupCommit(BackendStore& store, const StatisticCatalog& catalog)
    : m_store(store), m_catalog(catalog) {}

GroupCommit::~GroupCommit() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void GroupCommit::Submit(std::string playerId, std::vector<StatisticUpdate> updates,
                         StatisticsDone done) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_queue.push_back({std::move(playerId), std::move(updates), std::move(done)});
  }
  m_wake.notify_one();
}

std::vector<GroupCommit::Pending> GroupCommit::Take() {
  std::vector<Pending> batch;
  if (m_queue.size() <= kMaxBatch) {
    batch.swap(m_queue);
  } else {
    auto end = m_queue.begin() + static_cast<std::ptrdiff_t>(kMaxBatch);
    batch.assign(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(end));
    m_queue.erase(m_queue.begin(), end);
  }
  return batch;
}

bool GroupCommit::Overlaps(const std::set<Key>& keys) const {
  for (const auto& flight : m_flights) {
    for (const auto& key : keys) {
      if (flight.keys.count(key)) return true;
    }
  }
  return false;
}

void GroupCommit::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    // A free place on the pipelined writer first, so the batch holds everything queued meanwhile.
    m_wake.wait(lock, [&] { return (m_stop || !m_queue.empty()) && m_flights.size() < kInFlight; });
    while (!m_stop && !m_flights.empty()) {
      const auto due = m_flights.back().sent + m_flightTime / 2;
      if (std::chrono::steady_clock::now() >= due) break;
      // Woken early when the batch before lands: then nothing is gained by waiting.
      const std::size_t flying = m_flights.size();
      m_wake.wait_until(lock, due, [&] { return m_stop || m_flights.size() < flying; });
    }
    if (m_queue.empty()) break;  // stopping, and nothing left to store
    std::vector<Pending> batch = Take();
    std::set<Key> keys;
    for (const auto& p : batch) {
      for (const auto& u : p.updates) keys.emplace(u.statisticName, p.playerId);
    }
    m_wake.wait(lock, [&] { return !Overlaps(keys); });
    if (m_pipeline && m_pipeline->Broken()) {
      m_wake.wait(lock, [&] { return m_flights.empty(); });
      m_pipeline.reset();
    }
    if (!m_pipeline && !m_noPipeline) {
      // Nothing is in flight here, so the receiver does not look at the writer meanwhile.
      lock.unlock();
      std::unique_ptr<StatisticPipeline> opened;
      bool none = false;
      try {
        opened = m_store.StatisticPipelineWriter();
        none = !opened;
      } catch (const std::exception&) {
        // No connection now: this batch goes the other way (and fails there), the next tries again.
      }
      lock.lock();
      m_pipeline = std::move(opened);
      m_noPipeline = none;
    }
    StatisticPipeline* pipeline = m_pipeline.get();
    lock.unlock();
    bool sent = false;
    if (pipeline) {
      std::vector<Pending*> all;
      for (auto& p : batch) all.push_back(&p);
      try {
        pipeline->Send(Values(all));
        sent = true;
      } catch (const std::exception&) {
        // The writer broke: it is replaced once what is in flight has landed.
      }
    }
    if (!sent) Commit(batch);
    lock.lock();
    if (!sent) continue;
    if (!m_receiver.joinable()) m_receiver = std::thread([this] { Land(); });
    m_flights.push_back({std::move(batch), std::move(keys), std::chrono::steady_clock::now()});
    m_landing.notify_one();
  }
  m_wake.wait(lock, [&] { return m_flights.empty(); });
  m_landed = true;
  lock.unlock();
  m_landing.notify_one();
  if (m_receiver.joinable()) m_receiver.join();
}

void GroupCommit::Land() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_landing.wait(lock, [&] { return m_landed || !m_flights.empty(); });
    if (m_flights.empty()) return;
    Flight& flight = m_flights.front();  // stays put while later flights are added behind it
    StatisticPipeline& pipeline = *m_pipeline;
    lock.unlock();
    Outcomes outcomes(flight.batch.size());
    try {
      pipeline.Receive();
      for (auto& o : outcomes) o.result = EmptyResult{};
    } catch (const std::exception& whole) {
      // Tried again call by call on a connection of its own; no batch on its way shares a key with
      // this one, so nothing is stored out of order.
      try {
        auto sink = m_store.StatisticWriter();
        EachAlone(flight.batch, *sink, whole, outcomes);
      } catch (const std::exception& e) {
        for (auto& o : outcomes) o.error = Failure(e);
      }
    }
    const auto took = std::chrono::steady_clock::now() - flight.sent;
    Answer(flight.batch, outcomes);
    lock.lock();
    m_flightTime = (m_flightTime * 7 + took) / 8;
    m_flights.pop_front();
    m_wake.notify_one();
  }
}

std::vector<StatisticWrite> GroupCommit::Values(const std::vector<Pending*>& calls) const {
  std::vector<StatisticWrite> values;
  for (const Pending* p : calls) {
    for (const auto& u : p->updates) {
      auto order = m_catalog.Find(u.statisticName).value_or(SortOrder::Descending);
      values.push_back({u.statisticName, p->playerId, u.value, RankKey(order, u.value)});
    }
  }
  return values;
}

BackendError GroupCommit::Failure(const std::exception& e) const {
  if (dynamic_cast<const StoreFailure*>(&e)) {
    return BackendError{BackendErrorCode::ServiceUnavailable, e.what(), {}};
  }
  return StorageError(m_store.Explain(e));
}

void GroupCommit::EachAlone(std::vector<Pending>& batch, StatisticSink& sink,
                            const std::exception& whole, Outcomes& outcomes) const {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch.size() == 1) {
      outcomes[i].error = Failure(whole);
      continue;
    }
    try {
      sink.Store(Values({&batch[i]}));
      outcomes[i].result = EmptyResult{};
    } catch (const std::exception& alone) {
      outcomes[i].error = Failure(alone);
    }
  }
}

void GroupCommit::Answer(std::vector<Pending>& batch, const Outcomes& outcomes) {
  AnswerBatch answers;  // one hand-over per network loop for the whole batch
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].done) batch[i].done(outcomes[i]);
  }
}

void GroupCommit::Commit(std::vector<Pending>& batch) {
  Outcomes outcomes(batch.size());
  try {
    auto sink = m_store.StatisticWriter();
    std::vector<Pending*> all;
    for (auto& p : batch) all.push_back(&p);
    try {
      sink->Store(Values(all));
      for (auto& o : outcomes) o.result = EmptyResult{};
    } catch (const std::exception& whole) {
      EachAlone(batch, *sink, whole, outcomes);
    }
  } catch (const std::exception& e) {
    for (auto& o : outcomes) o.error = Failure(e);
  }
  Answer(batch, outcomes);
}

}  // namespace ringshot::backend
