/*
 * Keeps two SQLite tables: the seeds handed out to players, and the best run with its text for
 * each statistic and player. A seed enters through IssueSeed and ClaimSeed flips its used flag
 * once; Keep then replaces a row only with a strictly better value, and Run reads the text back.
 * Those four calls hold one mutex, since they share the connection and its cached statements, and
 * a change made of several statements runs in a transaction.
 */
#include "server/run_store.h"

#include <sodium.h>

#include <chrono>

#include "backend/sqlite/sqlite_db.h"

namespace ringshot::server {

namespace {
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

RunStore::RunStore(const std::string& path) : m_db(std::make_unique<services::SqliteDb>(path)) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. Dropping the database then makes Ok() false, and the calls below refuse.
  if (sodium_init() < 0) {
    m_db.reset();
    return;
  }
  if (!m_db->Ok()) return;
  m_db->Exec(
      "CREATE TABLE IF NOT EXISTS run_seeds (seed INTEGER PRIMARY KEY, player_id TEXT NOT NULL, "
      "issued_ms INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX IF NOT EXISTS run_seeds_player ON run_seeds (player_id, used, issued_ms);"
      "CREATE TABLE IF NOT EXISTS kept_runs (statistic TEXT NOT NULL, player_id TEXT NOT NULL, "
      "value INTEGER NOT NULL, run TEXT NOT NULL, kept_ms INTEGER NOT NULL, "
      "PRIMARY KEY (statistic, player_id));");
}

RunStore::~RunStore() = default;

bool RunStore::Ok() const { return m_db && m_db->Ok(); }

std::string RunStore::OpenError() const { return m_db ? m_db->OpenError() : "no run store"; }

std::optional<std::uint64_t> RunStore::IssueSeed(const std::string& playerId) {
  std::lock_guard lock(m_mutex);
  if (!Ok()) return std::nullopt;
  services::SqliteDb::Transaction tx(*m_db);
  if (!tx.Ok()) return std::nullopt;
  std::uint64_t seed = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    randombytes_buf(&seed, sizeof seed);
    seed &= (1ull << 53) - 1;
    // A seed already in the table changes no row instead of raising an error, and the loop draws
    // another, up to eight times.
    auto& insert = m_db->Cached(
        "INSERT OR IGNORE INTO run_seeds (seed, player_id, issued_ms) VALUES (?1, ?2, ?3)");
    insert.Bind(1, static_cast<std::int64_t>(seed)).Bind(2, playerId).Bind(3, NowMs());
    if (!insert.Run()) return std::nullopt;
    if (m_db->Changes() == 1) break;
    seed = 0;
  }
  if (seed == 0) return std::nullopt;
  // The oldest unused seeds past the bound go: a client asking again and again holds no more.
  auto& trim = m_db->Cached(
      "DELETE FROM run_seeds WHERE player_id = ?1 AND used = 0 AND seed NOT IN (SELECT seed FROM run_seeds "
      "WHERE player_id = ?1 AND used = 0 ORDER BY issued_ms DESC, seed DESC LIMIT ?2)");
  // With 16 unused seeds held, the insert makes 17 and this deletes one. Used rows stay, so their
  // numbers cannot be issued again.
  trim.Bind(1, playerId).Bind(2, std::int64_t{kSeedsPerPlayer});
  if (!trim.Run() || !tx.Commit()) return std::nullopt;
  return seed;
}

bool RunStore::ClaimSeed(const std::string& playerId, std::uint64_t seed) {
  std::lock_guard lock(m_mutex);
  // Issued seeds are below 2^53, so a larger number cannot match, and the cast below cannot turn
  // negative.
  if (!Ok() || seed >= (1ull << 53)) return false;
  auto& claim =
      m_db->Cached("UPDATE run_seeds SET used = 1 WHERE seed = ?1 AND player_id = ?2 AND used = 0");
  claim.Bind(1, static_cast<std::int64_t>(seed)).Bind(2, playerId);
  // The UPDATE tests and sets in one statement: a second claim of the same seed matches no row.
  return claim.Run() && m_db->Changes() == 1;
}

RunStore::Kept RunStore::Keep(const std::string& statistic, const std::string& playerId,
                              std::int32_t value, bool lowerIsBetter, const std::string& runText) {
  std::lock_guard lock(m_mutex);
  if (!Ok()) return Kept::Failed;
  services::SqliteDb::Transaction tx(*m_db);
  if (!tx.Ok()) return Kept::Failed;
  auto& read = m_db->Cached("SELECT value FROM kept_runs WHERE statistic = ?1 AND player_id = ?2");
  read.Bind(1, statistic).Bind(2, playerId);
  if (read.Step()) {
    std::int64_t kept = read.Int(0);
    read.Reset();
    // A tie keeps the old run. With lowerIsBetter, a kept -50 stays against -40 and gives way to
    // -60.
    if (lowerIsBetter ? kept <= value : kept >= value) return Kept::NotBetter;
  } else {
    // No row means either a first run or a failed read; only the first may go on to the write.
    bool failed = read.Failed();
    read.Reset();
    if (failed) return Kept::Failed;
  }
  auto& write = m_db->Cached(
      "INSERT INTO kept_runs (statistic, player_id, value, run, kept_ms) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (statistic, player_id) DO UPDATE SET value = excluded.value, run = excluded.run, "
      "kept_ms = excluded.kept_ms");
  write.Bind(1, statistic)
      .Bind(2, playerId)
      .Bind(3, std::int64_t{value})
      .Bind(4, runText)
      .Bind(5, NowMs());
  if (!write.Run() || !tx.Commit()) return Kept::Failed;
  return Kept::Better;
}

std::optional<std::string> RunStore::Run(const std::string& statistic,
                                         const std::string& playerId) {
  std::lock_guard lock(m_mutex);
  if (!Ok()) return std::nullopt;
  auto& read = m_db->Cached("SELECT run FROM kept_runs WHERE statistic = ?1 AND player_id = ?2");
  read.Bind(1, statistic).Bind(2, playerId);
  std::optional<std::string> run;
  if (read.Step()) run = read.Text(0);
  read.Reset();
  return run;
}

}  // namespace ringshot::server
