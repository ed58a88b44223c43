/*
 * Holds together what exists once the database is open, and the two gates a call passes before
 * using it. Refuse gets the parts from Open and turns away writes on a read-only backend; Session
 * runs Refuse and then resolves the ticket to a player. An empty optional from either means go on.
 */
#pragma once
// The open parts of PgBackendEngine, shared by the files it is written in. Internal.
#include <deque>
#include <memory>
#include <mutex>

#include "server/pg/pg_backend_engine.h"
#include "server/pg/pg_change_feed.h"
#include "server/pg/pg_pool.h"
#include "server/pg/pg_sessions.h"
#include "server/pg/pg_statistic_writer.h"

namespace ringshot::server::pg {
struct PgBackendEngine::Parts {
  Parts(const std::string& url, const services::BackendConfig& config)
      : catalog(config.statistics),
        pool(url, config.connections),
        sessions(pool, config.sessions) {}

  services::StatisticCatalog catalog;
  // Must stay declared before sessions, which is constructed from it: members are initialized in
  // declaration order.
  PgPool pool;
  PgSessions sessions;
  std::unique_ptr<PgChangeFeed> feed;
  std::unique_ptr<PgStatisticWriter> writer;  // stops before the feed and the pool go

  struct CachedPage {
    std::int64_t version;
    services::LeaderboardRequest request;  // profile fields all shown
    services::LeaderboardResult board;
  };
  std::mutex pageMutex;
  std::deque<CachedPage> pages;  // newest first

  // Members are destroyed in reverse order, so pages and pageMutex would go before the writer. The
  // explicit reset ends the writer while everything else here still exists.
  ~Parts() { writer.reset(); }
};

template <class T>
std::optional<services::BackendOutcome<T>> PgBackendEngine::Refuse(Parts*& parts, bool write) {
  parts = Open();
  if (!parts)
    return services::backend::Fail<T>(services::BackendErrorCode::ServiceUnavailable, OpenError());
  if (write && m_config.readOnly) {
    return services::backend::Fail<T>(services::BackendErrorCode::ServiceUnavailable,
                                      "This backend is open for reading only.");
  }
  return std::nullopt;
}

// The open store, then the session's player.
template <class T>
std::optional<services::BackendOutcome<T>> PgBackendEngine::Session(const std::string& ticket,
                                                                    Parts*& parts, bool write,
                                                                    std::string& me) {
  if (auto no = Refuse<T>(parts, write)) return no;
  auto who = parts->sessions.PlayerOf(ticket);
  // A failed lookup is kept apart from an unknown ticket, so a database outage is not reported to
  // the player as being signed out.
  if (!who.error.empty())
    return services::backend::Fail<T>(services::BackendErrorCode::ServiceUnavailable, who.error);
  if (!who.playerId) return services::backend::NotSignedIn<T>();
  me = std::move(*who.playerId);
  return std::nullopt;
}

}  // namespace ringshot::server::pg
