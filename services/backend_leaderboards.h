#pragma once
// Leaderboard pages, friends' boards and a player's rank. Ranks and pages come from an in-memory
// order-statistic index per statistic, kept current through the file's change counter (every
// change a page shows moves it, in any process); a page's profiles are read by key. The last few
// pages asked for are kept and served again while the counter has not moved. Friends' boards are
// read in SQL.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/backend_config.h"
#include "services/board_pages.h"
#include "services/rank_index.h"
#include "services/social_token_verifier.h"
#include "services/sqlite_pool.h"

namespace ringshot::services {

class BackendLeaderboards {
 public:
  BackendLeaderboards(SqlitePool& pool, const StatisticCatalog& catalog,
                      std::shared_ptr<SocialGraph> graph);

  BackendOutcome<LeaderboardResult> Board(const LeaderboardRequest& request);
  // The page over the player's Facebook friends who play, and the player.
  BackendOutcome<LeaderboardResult> FriendBoard(const std::string& playerId,
                                                const LeaderboardRequest& request);
  BackendOutcome<FriendsListResult> Friends(const std::string& playerId,
                                            const FriendsListRequest& request);
  BackendOutcome<PlayerRankResult> Rank(const std::string& statistic, const std::string& playerId);

 private:
  BackendOutcome<LeaderboardResult> Page(const LeaderboardRequest& request,
                                         const std::vector<std::string>* onlyPlayers);
  std::vector<std::string> FriendPlayerIds(SqliteDb& db, const std::string& playerId,
                                           std::vector<FriendInfo>* friends);
  RankIndex& IndexOf(const std::string& statistic, SortOrder order);
  BackendOutcome<LeaderboardResult> IndexPage(SqliteDb& db, std::int64_t version,
                                              const LeaderboardRequest& request);
  BackendOutcome<LeaderboardResult> Query(SqliteDb& db, const LeaderboardRequest& request,
                                          const std::vector<std::string>* onlyPlayers);

  struct CachedPage {
    std::int64_t version;
    LeaderboardRequest request;  // profile fields all shown
    LeaderboardResult board;
  };

  SqlitePool& m_pool;
  const StatisticCatalog& m_catalog;
  std::shared_ptr<SocialGraph> m_graph;
  std::mutex m_indexMutex;
  std::map<std::string, std::unique_ptr<RankIndex>> m_indexes;
  std::mutex m_pageMutex;
  std::deque<CachedPage> m_pages;  // newest first
  ProfileCache m_profiles;
};

}  // namespace ringshot::services
