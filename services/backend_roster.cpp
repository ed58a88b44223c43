/*
 * Lists every player with their statistics and loads players in bulk, over connections borrowed
 * from a shared SqlitePool. Listing gathers all statistics into a map by player id, then walks the
 * players and hands each one its entry. Importing checks every statistic name before it takes the
 * writer connection, reserves one run of sequence numbers for the whole load, then inserts players
 * and values in a single transaction. The pool and the catalog are held by reference, so both must
 * outlive the roster.
 */
#include "services/backend_roster.h"

#include <unordered_map>

#include "services/backend_store.h"

namespace ringshot::services {
using backend::Fail;
using backend::LoginProvider;
using backend::ProviderKey;
using backend::StorageFailure;
using backend::Succeed;

BackendRoster::BackendRoster(SqlitePool& pool, const StatisticCatalog& catalog)
    : m_pool(pool), m_catalog(catalog) {}

std::vector<PlayerSummary> BackendRoster::ListPlayers() {
  std::vector<PlayerSummary> players;
  auto db = m_pool.Acquire();
  // One read transaction for both passes, so the statistics belong to the players listed.
  if (!db->Exec("BEGIN")) return players;
  std::unordered_map<std::string, std::map<std::string, std::int32_t>> statistics;
  {
    SqliteDb::Statement stats(*db, "SELECT player_id, name, value FROM statistics");
    while (stats.Step()) {
      statistics[stats.Text(0)][stats.Text(1)] = static_cast<std::int32_t>(stats.Int(2));
    }
  }
  {
    // The logins subqueries are served by logins_by_player.
    SqliteDb::Statement select(
        *db,
        "SELECT p.player_id, p.display_name, p.avatar_url, "
        "  (SELECT external_id FROM logins WHERE player_id = p.player_id AND kind = ?1 "
        "   ORDER BY external_id LIMIT 1), "
        "  (SELECT COUNT(*) FROM logins WHERE player_id = p.player_id AND kind = ?2) "
        "FROM players p ORDER BY p.created_at, p.player_id");
    select.Bind(1, ProviderKey(LoginProvider::Facebook)).Bind(2, ProviderKey(LoginProvider::Device));
    while (select.Step()) {
      PlayerSummary p;
      p.playerId = select.Text(0);
      p.displayName = select.OptionalText(1);
      p.avatarUrl = select.OptionalText(2);
      p.facebookId = select.OptionalText(3);
      p.devices = select.Int(4);
      // player_id is the primary key, so each entry is asked for once and can be moved out; a
      // player without statistics keeps an empty map.
      if (auto it = statistics.find(p.playerId); it != statistics.end()) {
        p.statistics = std::move(it->second);
      }
      players.push_back(std::move(p));
    }
  }
  db->Exec("COMMIT");
  return players;
}

BackendOutcome<EmptyResult> BackendRoster::ImportPlayers(const std::vector<ImportedPlayer>& players) {
  std::size_t rows = 0;
  for (const auto& p : players) {
    for (const auto& s : p.statistics) {
      if (auto bad = m_catalog.Check(s.statisticName)) return Fail<EmptyResult>(*bad);
    }
    rows += p.statistics.size();
  }
  auto db = m_pool.AcquireWriter();
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return StorageFailure<EmptyResult>(*db);
  // One reservation covers the whole import. With two players of 3 and 2 values, rows is 5: a
  // counter at 40 moves to 45, first is 40, and ++seq below hands out 41 to 45.
  auto first = backend::TakeSequence(*db, static_cast<std::int64_t>(rows));
  if (!first) return StorageFailure<EmptyResult>(*db);
  std::int64_t seq = *first;
  SqliteDb::Statement player(*db, "INSERT INTO players (player_id, display_name, avatar_url, "
                                  "created_at) VALUES (?1, ?2, ?3, ?4)");
  SqliteDb::Statement stat(*db, "INSERT INTO statistics (name, player_id, value, rank_key, seq) "
                                "VALUES (?1, ?2, ?3, ?4, ?5)");
  const std::int64_t now = backend::NowSeconds();
  for (const auto& p : players) {
    player.Reset();
    // All players of one import share created_at, so ListPlayers orders them among themselves by
    // player_id.
    player.Bind(1, p.playerId).Bind(4, now);
    if (p.displayName) player.Bind(2, *p.displayName); else player.BindNull(2);
    if (p.avatarUrl) player.Bind(3, *p.avatarUrl); else player.BindNull(3);
    // There is no conflict clause, so an id already stored, or given twice in the list, breaks the
    // primary key and ends the import. The player goes in before the values because statistics
    // rows refer to it.
    if (!player.Run()) return StorageFailure<EmptyResult>(*db);
    for (const auto& s : p.statistics) {
      stat.Reset();
      stat.Bind(1, s.statisticName).Bind(2, p.playerId).Bind(3, std::int64_t{s.value})
          .Bind(4, backend::RankKey(*m_catalog.Find(s.statisticName), s.value)).Bind(5, ++seq);
      if (!stat.Run()) return StorageFailure<EmptyResult>(*db);
    }
  }
  if (!tx.Commit()) return StorageFailure<EmptyResult>(*db);
  return Succeed(EmptyResult{});
}

}  // namespace ringshot::services
