#pragma once
// The verified runs of a served world and the run seeds it hands out, in a SQLite file of their
// own beside the store (<data-dir>/runs.db). A seed is issued to one player and used once; the
// run kept for a board row is the best verified one of that player on that statistic.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ringshot::backend {
class SqliteDb;
}

namespace ringshot::server {

class RunStore {
 public:
  // Seeds a player may hold unused; issuing one more lets go of the oldest.
  static constexpr int kSeedsPerPlayer = 16;

  explicit RunStore(const std::string& path);
  ~RunStore();
  bool Ok() const;
  std::string OpenError() const;

  // A fresh seed for the player (below 2^53, so every client reads it exactly); nothing when
  // the file cannot be written.
  std::optional<std::uint64_t> IssueSeed(const std::string& playerId);
  // Marks the seed used if it was issued to that player and not used yet; false otherwise.
  bool ClaimSeed(const std::string& playerId, std::uint64_t seed);

  enum class Kept { Better, NotBetter, Failed };
  // Keeps the run for the row unless the row's kept value is as good (higher is better unless
  // `lowerIsBetter`).
  Kept Keep(const std::string& statistic, const std::string& playerId, std::int32_t value,
            bool lowerIsBetter, const std::string& runText);
  // The run kept for a row.
  std::optional<std::string> Run(const std::string& statistic, const std::string& playerId);

 private:
  std::mutex m_mutex;
  std::unique_ptr<backend::SqliteDb> m_db;
};

}  // namespace ringshot::server
