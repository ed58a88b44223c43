#pragma once
// Keeps this instance's rank indexes current with the world on PostgreSQL. Every commit that moves
// the change counter notifies kChangeChannel with the counter; a listener connection here hears it
// and reads the statistic rows changed since the counter the indexes hold, so a value stored
// through any instance is ranked by every other a moment later. Commits made here raise the counter
// the indexes must reach before they answer, so a player sees their own post at once. A lost
// notification is caught by a look at the counter each second; a lost connection is opened again.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_config.h"
#include "backend/rank_index.h"
#include "server/pg/pg_pool.h"

namespace ringshot::server::pg {

class PgChangeFeed {
 public:
  // What the listener hears besides the counter: a session ended somewhere (its ticket's digest),
  // and a new connection, after which endings may have been missed.
  struct SessionHooks {
    std::function<void(const std::string&)> ended;
    std::function<void()> reconnected;
  };
  PgChangeFeed(std::string url, PgPool& pool, const services::StatisticCatalog& catalog,
               SessionHooks sessions = {});
  ~PgChangeFeed();
  PgChangeFeed(const PgChangeFeed&) = delete;
  PgChangeFeed& operator=(const PgChangeFeed&) = delete;

  // Reads every row into the indexes and starts listening; false with the reason on failure.
  bool Start(std::string* error);
  // A commit here moved the counter to `counter`: the next Current() and RanksCurrent() read up
  // to it.
  void Committed(std::int64_t counter);
  // A commit here stored these statistic rows (by statistic) and moved the counter on by `taken`
  // to `counter`: they are ranked at once, without reading them back; the next Current() reads up
  // to it, unless the indexes held every commit before this one's numbers already.
  void Stored(const std::map<std::string, std::vector<services::RankIndex::Row>>& rows,
              std::int64_t counter, std::int64_t taken);
  // Catches up to every commit made here (commits elsewhere are read by the listener as it hears
  // of them), so Version() tells a page read now from one read before this instance's last
  // commit. False (with the reason) on failure.
  bool Current(std::string* error);
  // The same for the rank indexes alone, which hold the rows Stored() gave them already.
  bool RanksCurrent(std::string* error);
  // The change counter the indexes have caught up to.
  std::int64_t Version() const { return m_version.load(std::memory_order_acquire); }
  // The index of a statistic of the catalog; null for any other.
  services::RankIndex* IndexOf(const std::string& statistic);

 private:
  void Listen();
  void Raise(std::int64_t counter);
  bool Reach(const std::atomic<std::int64_t>& target, std::string* error);
  // Reads the rows changed since Version() on `connection`, when a newer counter is known (or
  // `always`).
  void CatchUp(pqxx::connection& connection, bool always);

  const std::string m_url;
  PgPool& m_pool;
  SessionHooks m_sessions;
  std::map<std::string, std::unique_ptr<services::RankIndex>> m_indexes;
  std::mutex m_catchUpMutex;
  std::atomic<std::int64_t> m_version{-1};
  std::atomic<std::int64_t> m_wanted{0};          // the newest counter heard of
  std::atomic<std::int64_t> m_mustReach{0};       // the newest counter of a commit made here
  std::atomic<std::int64_t> m_ranksMustReach{0};  // ... of one whose rows were not Stored()
  std::mutex m_stopMutex;
  std::condition_variable m_stopped;
  bool m_stop = false;
  std::thread m_listener;
};

}  // namespace ringshot::server::pg
