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

void GroupCommit::Run() {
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

void GroupCommit::Commit(std::vector<Pending>& batch) {
  std::vector<BackendOutcome<EmptyResult>> outcomes(batch.size());
  auto failure = [this](const std::exception& e) {
    if (dynamic_cast<const StoreFailure*>(&e)) {
      return BackendError{BackendErrorCode::ServiceUnavailable, e.what(), {}};
    }
    return StorageError(m_store.Explain(e));
  };
  try {
    auto sink = m_store.StatisticWriter();
    std::vector<Pending*> all;
    for (auto& p : batch) all.push_back(&p);
    try {
      sink->Store(Values(all));
      for (auto& o : outcomes) o.result = EmptyResult{};
    } catch (const std::exception& whole) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (all.size() == 1) {
          outcomes[i].error = failure(whole);
          continue;
        }
        try {
          sink->Store(Values({&batch[i]}));
          outcomes[i].result = EmptyResult{};
        } catch (const std::exception& alone) {
          outcomes[i].error = failure(alone);
        }
      }
    }
  } catch (const std::exception& e) {
    for (auto& o : outcomes) o.error = failure(e);
  }
  AnswerBatch answers;  // one hand-over per network loop for the whole batch
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].done) batch[i].done(outcomes[i]);
  }
}

}  // namespace ringshot::backend
