#pragma once
// The game backend's store on PostgreSQL, for server instances that share one world: the tables
// of kBackendSchema, the sessions in a table (ticket digests only, so every instance accepts every
// other's tickets) and the change feed that keeps this instance's rank indexes current with
// commits made anywhere. Only storage: the rules are backend/core_backend_engine.*.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backend/backend_store.h"
#include "server/pg/pg_change_feed.h"
#include "server/pg/pg_pool.h"
#include "server/pg/pg_sessions.h"

namespace ringshot::server::pg {

class PgBackendStore : public backend::BackendStore {
 public:
  PgBackendStore(const std::string& url, const services::BackendConfig& config);
  ~PgBackendStore() override;

  // Makes the tables (for a writer) on a first connection; false with the reason on failure.
  bool Prepare(bool readOnly, std::string* error);

  std::string Explain(const std::exception& error) const override { return Describe(error); }
  bool RecordedOrders(std::vector<services::StatisticConfig>& orders, std::string* error) override;
  bool Reorder(const std::vector<services::StatisticConfig>& statistics,
               std::string* error) override;
  bool Start(const services::StatisticCatalog& catalog, std::string* error) override;
  backend::SessionStore* Sessions() override { return &m_sessions; }
  std::unique_ptr<backend::StoreTransaction> Write() override;
  std::unique_ptr<backend::StoreTransaction> Read() override;
  // The change counter, as the feed knows it once it has caught up to every commit made here.
  std::int64_t PagesVersion() override;
  // The change counter this instance's rank indexes have caught up to.
  std::int64_t KnownBoardsVersion() override { return m_feed ? m_feed->Version() : -1; }
  std::vector<backend::StoredRow> PageRows(const std::string& statistic, std::int32_t start,
                                           std::int32_t count,
                                           const std::vector<std::string>* onlyPlayers) override;
  // The feed's index for the statistic, once it has caught up to every commit made here.
  const services::RankIndex* BoardIndex(const std::string& statistic,
                                        services::SortOrder order) override;
  void ReadProfiles(const std::vector<std::string>& playerIds, backend::PageProfiles& out) override;
  // The count the trigger on players moves with every change to a name or picture.
  std::optional<std::int64_t> ProfilesVersion() override;
  std::optional<services::RankIndex::Place> PlaceOf(const std::string& statistic,
                                                    services::SortOrder order,
                                                    const std::string& playerId) override;
  std::unique_ptr<backend::StatisticSink> StatisticWriter() override;
  std::unique_ptr<backend::StatisticPipeline> StatisticPipelineWriter() override;
  std::vector<services::PlayerSummary> ListPlayers() override;

 private:
  PgPool m_pool;
  PgSessions m_sessions;
  std::unique_ptr<PgChangeFeed> m_feed;  // goes first, before the sessions and the pool
};

class PgBackendStoreOpener : public backend::BackendStoreOpener {
 public:
  PgBackendStoreOpener(std::string url, services::BackendConfig config);
  // Every call tries again while the database cannot be reached.
  std::unique_ptr<backend::BackendStore> Connect(std::string* error) override;

 private:
  const std::string m_url;
  const services::BackendConfig m_config;
};

namespace store {
// Moves the change counter on by `count` inside the transaction and gives the value it had before:
// the caller owns the numbers after it, up to that plus `count`. The counter's row stays locked
// until the commit, so numbers commit in order across every instance.
std::int64_t TakeSequence(pqxx::transaction_base& tx, std::int64_t count);
// Tells every instance, at the commit, that the counter has reached `counter`.
void Announce(pqxx::transaction_base& tx, std::int64_t counter);
}  // namespace store

}  // namespace ringshot::server::pg
