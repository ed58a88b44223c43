#include "server/pg/pg_change_feed.h"

#include <charconv>
#include <vector>

#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
namespace {
// How often the listener looks up from waiting: to stop, and to look at the counter itself.
constexpr long kWaitMicroseconds = 100'000;
constexpr int kWaitsPerCounterLook = 10;

class SessionReceiver : public pqxx::notification_receiver {
 public:
  SessionReceiver(pqxx::connection_base& connection, std::function<void(const std::string&)> heard)
      : pqxx::notification_receiver(connection, kSessionChannel), m_heard(std::move(heard)) {}
  void operator()(const std::string& payload, int) override {
    if (m_heard) m_heard(payload);
  }

 private:
  std::function<void(const std::string&)> m_heard;
};

class Receiver : public pqxx::notification_receiver {
 public:
  Receiver(pqxx::connection_base& connection, std::function<void(std::int64_t)> heard)
      : pqxx::notification_receiver(connection, kChangeChannel), m_heard(std::move(heard)) {}
  void operator()(const std::string& payload, int) override {
    std::int64_t counter = 0;
    auto [end, ec] = std::from_chars(payload.data(), payload.data() + payload.size(), counter);
    if (ec == std::errc{} && end == payload.data() + payload.size()) m_heard(counter);
  }

 private:
  std::function<void(std::int64_t)> m_heard;
};

std::int64_t ReadCounter(pqxx::transaction_base& tx) {
  return tx.exec("SELECT value FROM counters WHERE name = 'seq'")[0][0].as<std::int64_t>();
}
}  // namespace

PgChangeFeed::PgChangeFeed(std::string url, PgPool& pool, const services::StatisticCatalog& catalog,
                           SessionHooks sessions)
    : m_url(std::move(url)), m_pool(pool), m_sessions(std::move(sessions)) {
  for (const auto& s : catalog.All()) {
    m_indexes.emplace(s.name, std::make_unique<services::RankIndex>(s.name, s.order));
  }
}

PgChangeFeed::~PgChangeFeed() {
  {
    std::lock_guard lock(m_stopMutex);
    m_stop = true;
  }
  m_stopped.notify_all();
  if (m_listener.joinable()) m_listener.join();
}

services::RankIndex* PgChangeFeed::IndexOf(const std::string& statistic) {
  auto it = m_indexes.find(statistic);
  return it == m_indexes.end() ? nullptr : it->second.get();
}

namespace {
void RaiseTo(std::atomic<std::int64_t>& value, std::int64_t counter) {
  std::int64_t known = value.load();
  while (counter > known && !value.compare_exchange_weak(known, counter)) {
  }
}
}  // namespace

void PgChangeFeed::Raise(std::int64_t counter) { RaiseTo(m_wanted, counter); }

void PgChangeFeed::Committed(std::int64_t counter) {
  Raise(counter);
  RaiseTo(m_mustReach, counter);
  RaiseTo(m_ranksMustReach, counter);
}

void PgChangeFeed::Stored(const std::map<std::string, std::vector<services::RankIndex::Row>>& rows,
                          std::int64_t counter, std::int64_t taken) {
  // A row read again later by the listener, or an older one read after it, changes nothing.
  for (const auto& [name, changed] : rows) {
    if (auto* index = IndexOf(name)) index->Apply(changed);
  }
  Raise(counter);
  RaiseTo(m_mustReach, counter);
  // The commit held the counter's row, so no other commit has a number among this one's: when the
  // indexes hold everything up to its first, they now hold everything up to `counter`, and the
  // next page needs no read. (Not while a catch-up runs: that one sets the version itself.)
  std::unique_lock lock(m_catchUpMutex, std::try_to_lock);
  if (lock.owns_lock() && Version() >= 0 && Version() == counter - taken) {
    m_version.store(counter, std::memory_order_release);
  }
}

bool PgChangeFeed::Start(std::string* error) {
  try {
    auto db = m_pool.Acquire();
    CatchUp(*db, true);
  } catch (const std::exception& e) {
    if (error) *error = "cannot read the statistics: " + Describe(e);
    return false;
  }
  m_listener = std::thread([this] { Listen(); });
  return true;
}

bool PgChangeFeed::Current(std::string* error) { return Reach(m_mustReach, error); }

bool PgChangeFeed::RanksCurrent(std::string* error) { return Reach(m_ranksMustReach, error); }

bool PgChangeFeed::Reach(const std::atomic<std::int64_t>& target, std::string* error) {
  if (Version() >= target.load()) return true;
  try {
    auto db = m_pool.Acquire();
    CatchUp(*db, false);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = "cannot read the statistics: " + Describe(e);
    return false;
  }
}

// One snapshot holds the counter and the rows: every commit up to the counter is in it, because
// commits take the counter's row in turn and so commit in its order.
void PgChangeFeed::CatchUp(pqxx::connection& connection, bool always) {
  std::lock_guard lock(m_catchUpMutex);
  const std::int64_t since = Version();
  if (!always && since >= 0 && since >= m_wanted.load()) return;
  pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(connection);
  const std::int64_t counter = ReadCounter(tx);
  if (counter == since) return;
  std::map<std::string, std::vector<services::RankIndex::Row>> changed;
  for (const auto& row :
       tx.exec_params("SELECT name, player_id, value, seq FROM statistics WHERE seq > $1", since)) {
    auto name = row[0].as<std::string>();
    if (!m_indexes.count(name)) continue;
    changed[name].push_back(
        {row[1].as<std::string>(), row[2].as<std::int64_t>(), row[3].as<std::int64_t>()});
  }
  tx.commit();
  for (const auto& [name, rows] : changed) m_indexes.at(name)->Apply(rows);
  Raise(counter);
  m_version.store(counter, std::memory_order_release);
}

void PgChangeFeed::Listen() {
  auto pause = std::chrono::milliseconds(50);
  for (;;) {
    try {
      pqxx::connection connection(m_url);
      Receiver receiver(connection, [this](std::int64_t counter) { Raise(counter); });
      SessionReceiver endings(connection, m_sessions.ended);
      if (m_sessions.reconnected) m_sessions.reconnected();
      // Listening now: whatever committed before is read once, the rest is heard.
      CatchUp(connection, true);
      pause = std::chrono::milliseconds(50);
      for (int waits = 0;; ++waits) {
        {
          std::lock_guard lock(m_stopMutex);
          if (m_stop) return;
        }
        if (waits % kWaitsPerCounterLook == 0) {
          pqxx::nontransaction look(connection);
          Raise(ReadCounter(look));
        }
        if (Version() < m_wanted.load()) CatchUp(connection, false);
        connection.await_notification(0, kWaitMicroseconds);
      }
    } catch (const std::exception&) {
      // The database went away: try again, less often the longer it stays away.
      std::unique_lock lock(m_stopMutex);
      if (m_stopped.wait_for(lock, pause, [&] { return m_stop; })) return;
      pause = std::min(pause * 2, std::chrono::milliseconds(2000));
    }
  }
}

}  // namespace ringshot::server::pg
