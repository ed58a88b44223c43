#pragma once
// The game backend's store seam. The rules (backend/core_backend_engine.*) are written once over
// it; a store form (backend/sqlite/, server/pg/) only stores: it reads and writes rows, keeps its
// connections and its change counter, and tells other server instances about commits. It never
// checks a request or words an answer.
//
// Reads and writes go through a transaction; a primitive that fails throws (StoreFailure, or the
// driver's own exception, which the store words through Explain()).
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/backend_config.h"
#include "backend/backend_engine.h"
#include "backend/backend_sessions.h"
#include "backend/backend_types.h"
#include "backend/rank_index.h"

namespace ringshot::backend {

// The ways a player signs in; a store keeps ProviderKey() beside each sign-in id.
enum class LoginProvider { Device, Facebook };
const char* ProviderKey(LoginProvider provider);

// A device id signs its holder in, so a store keeps only its digest.
std::string DeviceKey(const std::string& deviceId);
std::int64_t NowSeconds();
// A statistic's value in board order (negated for descending statistics).
std::int64_t RankKey(services::SortOrder order, std::int64_t value);

// What a caller is told when the store fails: "The backend storage failed: " and the detail.
services::BackendError StorageError(const std::string& detail);

// A store's failure. StoreFailure(detail) is shown as a storage failure with that detail;
// StoreFailure::Whole(message) is shown as it is.
class StoreFailure : public std::runtime_error {
 public:
  explicit StoreFailure(const std::string& detail);
  static StoreFailure Whole(const std::string& message) { return StoreFailure(message, 0); }

 private:
  StoreFailure(const std::string& message, int) : std::runtime_error(message) {}
};

// One row of a board page as stored.
struct StoredRow {
  std::string playerId;
  std::int64_t value = 0;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
};

// A player's name and picture as a page built from a rank index shows them.
struct PageProfile {
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;
};
using PageProfiles = std::unordered_map<std::string, PageProfile>;

// One statistic value to store, ranked already.
struct StatisticWrite {
  std::string statistic;
  std::string playerId;
  std::int64_t value = 0;
  std::int64_t rankKey = 0;
};

// One transaction of the store. Dropped without Commit(), it is rolled back.
class StoreTransaction {
 public:
  virtual ~StoreTransaction() = default;

  // Serialise the writes that read a sign-in or a player before they change it (nothing to do
  // where the store lets one writer in at a time).
  virtual void LockLogin(LoginProvider provider, const std::string& externalId) = 0;
  virtual void LockPlayer(const std::string& playerId) = 0;

  // The player who signs in with `externalId` of `provider`.
  virtual std::optional<std::string> FindLogin(LoginProvider provider,
                                               const std::string& externalId) = 0;
  // The player's first sign-in id of `provider`.
  virtual std::optional<std::string> LoginOfPlayer(const std::string& playerId,
                                                   LoginProvider provider) = 0;
  // Points the sign-in at the player, taking it from whoever held it.
  virtual void UpsertLogin(LoginProvider provider, const std::string& externalId,
                           const std::string& playerId) = 0;
  // False when the player held no such sign-in.
  virtual bool RemoveLogin(LoginProvider provider, const std::string& externalId,
                           const std::string& playerId) = 0;

  // A new, empty player row; false when the id is taken.
  virtual bool AddPlayer(const std::string& playerId, std::int64_t createdAt) = 0;
  // A player row as imported (an id that is taken fails).
  virtual void InsertPlayer(const services::ImportedPlayer& player, std::int64_t createdAt) = 0;
  virtual void InsertStatistic(const StatisticWrite& value, std::int64_t seq) = 0;
  // False when there is no such player.
  virtual bool ReadPlayer(const std::string& playerId, services::PlayerProfile& profile) = 0;
  enum class PlayerField { DisplayName, AvatarUrl };
  virtual void SetPlayerField(PlayerField field, const std::string& playerId,
                              const std::string& value) = 0;

  // Moves the change counter on by `count` and gives the value it had before: the caller owns the
  // numbers after it, up to that plus `count`. Every change a board shows moves the counter.
  virtual std::int64_t TakeSequence(std::int64_t count) = 0;
  virtual void Commit() = 0;
};

// A writer connection lent to the group commit for one batch.
class StatisticSink {
 public:
  virtual ~StatisticSink() = default;
  // Stores the values in one transaction, each with the next number of the change counter:
  // all or none. An unchanged value keeps its number, and so its place among equals.
  virtual void Store(const std::vector<StatisticWrite>& values) = 0;
};

// A writer connection that keeps batches in flight: each is stored as StatisticSink::Store stores
// one, and they commit in the order sent. Send() returns once the batch is on its way; Receive()
// waits for the oldest batch sent and not yet received, and returns once it is committed or throws
// its failure. One thread may send while another receives.
class StatisticPipeline {
 public:
  virtual ~StatisticPipeline() = default;
  virtual void Send(const std::vector<StatisticWrite>& values) = 0;
  virtual void Receive() = 0;
  // The connection failed: nothing more can be sent or received on it.
  virtual bool Broken() const = 0;
};

// One open store.
class BackendStore {
 public:
  virtual ~BackendStore() = default;

  // How a driver's exception is shown after "The backend storage failed: ".
  virtual std::string Explain(const std::exception& error) const { return error.what(); }

  // Opening: the statistic orders the store recorded, and (for a writer) the statistics whose
  // configured order differs, rank keys rebuilt and orders recorded, moving the change counter.
  // False with the whole message on failure.
  virtual bool RecordedOrders(std::vector<services::StatisticConfig>& orders,
                              std::string* error) = 0;
  virtual bool Reorder(const std::vector<services::StatisticConfig>& statistics,
                       std::string* error) = 0;
  // The store's own work once the statistics are known (following other instances' changes).
  virtual bool Start(const services::StatisticCatalog& catalog, std::string* error) {
    (void)catalog;
    (void)error;
    return true;
  }
  // The sessions, when the store keeps them (nothing: the engine keeps them in memory).
  virtual SessionStore* Sessions() { return nullptr; }

  virtual std::unique_ptr<StoreTransaction> Write() = 0;
  // A read: one snapshot where the store gives one.
  virtual std::unique_ptr<StoreTransaction> Read() = 0;

  // The change counter a page read now is tagged with (throws on failure).
  virtual std::int64_t PagesVersion() = 0;
  // What the boards' version is known to be without asking the store (0 where only the change
  // counter itself tells).
  virtual std::int64_t KnownBoardsVersion() { return 0; }
  // Up to `count` rows of the board from `start`, over `onlyPlayers` when given.
  virtual std::vector<StoredRow> PageRows(const std::string& statistic, std::int32_t start,
                                          std::int32_t count,
                                          const std::vector<std::string>* onlyPlayers) = 0;
  // The statistic's in-memory rank index, caught up to at least the change counter PagesVersion()
  // last gave, for pages read from it at any start (backend/board_pages.h); nothing where the
  // store keeps none, and its pages come from PageRows (throws on failure).
  virtual const services::RankIndex* BoardIndex(const std::string& statistic,
                                                services::SortOrder order) {
    (void)statistic;
    (void)order;
    return nullptr;
  }
  // The profiles of those of `playerIds` who exist, by key (throws on failure).
  virtual void ReadProfiles(const std::vector<std::string>& playerIds, PageProfiles& out) {
    (void)playerIds;
    (void)out;
    throw StoreFailure("this store reads no profiles by key");
  }
  // A count that moves with every change to any player's name or picture, by any process, so
  // profiles read before it moved may be kept while it has not; nothing where the store keeps no
  // such count, and no profile is kept (throws on failure).
  virtual std::optional<std::int64_t> ProfilesVersion() { return std::nullopt; }
  // The player's place on the statistic's board (throws on failure).
  virtual std::optional<services::RankIndex::Place> PlaceOf(const std::string& statistic,
                                                            services::SortOrder order,
                                                            const std::string& playerId) = 0;

  // The group commit's writer for one batch (throws when there is no connection).
  virtual std::unique_ptr<StatisticSink> StatisticWriter() = 0;
  // The group commit's pipelined writer, so the next batch is on its way while the one before
  // commits; nothing where the store has none (throws when there is no connection).
  virtual std::unique_ptr<StatisticPipeline> StatisticPipelineWriter() { return nullptr; }

  // Every player with their statistics, in the order they joined, from one snapshot; nothing
  // when the store cannot be read.
  virtual std::vector<services::PlayerSummary> ListPlayers() = 0;
};

// Opens a store: the SQLite file or the PostgreSQL database an engine was made for.
class BackendStoreOpener {
 public:
  virtual ~BackendStoreOpener() = default;
  // Null, with the whole message, on failure.
  virtual std::unique_ptr<BackendStore> Connect(std::string* error) = 0;
  // Whether a failed open may succeed later (a lock another process holds); one that will not is
  // not tried again.
  virtual bool MayPass(const std::string& error) const {
    (void)error;
    return true;
  }
  // How long a failed open that may pass is tried again before the call gives up.
  virtual std::chrono::milliseconds Patience() const { return std::chrono::milliseconds(0); }
};

}  // namespace ringshot::backend
