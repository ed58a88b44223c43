/*
 * Serves leaderboard pages, friends' boards and single ranks from one database. A public board
 * goes through Page, which tries the kept pages, then has IndexPage build the page from the
 * statistic's rank index; a friends' board passes Page a list of players and goes to Query
 * instead. Page and Rank read the change counter first and hand that value on, so an index knows
 * how current it must be. The kept pages and the map of indexes are shared between calls, each
 * under its own mutex.
 */
#include "services/backend_leaderboards.h"

#include <nlohmann/json.hpp>

#include "services/backend_store.h"
#include "services/board_pages.h"

namespace ringshot::services {
using backend::Fail;
using backend::LoginProvider;
using backend::StorageFailure;
using backend::Succeed;

BackendLeaderboards::BackendLeaderboards(SqlitePool& pool, const StatisticCatalog& catalog,
                                         std::shared_ptr<SocialGraph> graph)
    : m_pool(pool), m_catalog(catalog), m_graph(std::move(graph)) {}

BackendOutcome<LeaderboardResult> BackendLeaderboards::Board(const LeaderboardRequest& request) {
  return Page(request, nullptr);
}

BackendOutcome<LeaderboardResult> BackendLeaderboards::Page(
    const LeaderboardRequest& request, const std::vector<std::string>* onlyPlayers) {
  // IndexPage dereferences the catalog's entry for this name without a test of its own, so the
  // check has to come first.
  if (auto bad = m_catalog.Check(request.statisticName)) return Fail<LeaderboardResult>(*bad);
  if (request.startPosition < 0 || request.maxResultsCount < 0 || request.maxResultsCount > 100) {
    return Fail<LeaderboardResult>(
        BackendErrorCode::InvalidParams, "Invalid input parameters",
        {{"MaxResultsCount", {"The start position must be 0 or more and the count 0 to 100."}}});
  }
  // A count of 0 is valid and gives an empty board without taking a connection.
  if (request.maxResultsCount == 0) return Succeed(LeaderboardResult{});

  auto db = m_pool.Acquire();
  // A page over chosen players bypasses the kept pages: their key does not include the player
  // list, so one player's friends' board could be served to another.
  if (onlyPlayers) return Query(*db, request, onlyPlayers);
  auto version = backend::ChangeCounter(*db);
  if (!version) return StorageFailure<LeaderboardResult>(*db);
  // Takes the board by value, so blanking fields for one request leaves the kept page whole. Only
  // the profile's fields are blanked; the row's own displayName stays.
  auto shown = [&request](LeaderboardResult board) {
    for (auto& row : board.leaderboard) {
      if (!request.profile.showDisplayName) row.profile.displayName.reset();
      if (!request.profile.showAvatarUrl) row.profile.avatarUrl.reset();
    }
    return Succeed(std::move(board));
  };
  // The profile flags are left out on purpose. A request with names only and one with names and
  // avatars share a kept page, which holds both fields and is trimmed by shown.
  auto same = [&request](const LeaderboardRequest& r) {
    return r.statisticName == request.statisticName && r.startPosition == request.startPosition &&
           r.maxResultsCount == request.maxResultsCount;
  };
  {
    std::lock_guard lock(m_pageMutex);
    for (const auto& page : m_pages) {
      if (page.version == *version && same(page.request)) return shown(page.board);
    }
  }
  LeaderboardRequest full = request;
  full.profile = {true, true};
  auto out = IndexPage(*db, *version, full);
  if (!out.Ok()) return out;
  {
    // Tagged with the counter read before the query: a write that lands in between only makes
    // the page look older than it is, and it is read again.
    constexpr std::size_t kPagesKept = 16;
    std::lock_guard lock(m_pageMutex);
    // Dropping entries for the same request first keeps one entry per request, also when two
    // threads missed at once and both built the page. Without it, outdated versions would use up
    // the 16 places.
    std::erase_if(m_pages, [&](const CachedPage& p) { return same(p.request); });
    m_pages.push_front({*version, full, *out.result});
    if (m_pages.size() > kPagesKept) m_pages.pop_back();
  }
  return shown(std::move(*out.result));
}

// Any start position costs the same: the rows come from the rank index, the profiles by key.
BackendOutcome<LeaderboardResult> BackendLeaderboards::IndexPage(SqliteDb& db, std::int64_t version,
                                                                 const LeaderboardRequest& request) {
  // The index is brought up to the given counter value before a page is cut from it. The callback
  // then reads profiles just for the ids it is handed, through a cache shared by all boards.
  auto& index = IndexOf(request.statisticName, *m_catalog.Find(request.statisticName));
  if (!index.CatchUpTo(db, version)) return StorageFailure<LeaderboardResult>(db);
  auto page = PageFromIndex(index, request, [&](const std::vector<std::string>& ids, PageProfiles& out) {
    return m_profiles.Read(db, ids, out);
  });
  if (!page) return StorageFailure<LeaderboardResult>(db);
  return Succeed(std::move(*page));
}

BackendOutcome<LeaderboardResult> BackendLeaderboards::Query(
    SqliteDb& db, const LeaderboardRequest& request, const std::vector<std::string>* onlyPlayers) {
  LeaderboardResult board;
  // The player list is bound as one JSON array, such as ["P1","P2"], and unpacked by json_each, so
  // a single cached statement serves lists of any length. Equal rank keys are ordered by seq,
  // which keeps ties in a fixed order from page to page.
  auto& select =
      onlyPlayers
          ? db.Cached("SELECT s.player_id, s.value, p.display_name, p.avatar_url FROM statistics s "
                       "JOIN players p ON p.player_id = s.player_id WHERE s.name = ?1 "
                       "AND s.player_id IN (SELECT value FROM json_each(?4)) "
                       "ORDER BY s.rank_key, s.seq LIMIT ?2 OFFSET ?3")
          : db.Cached("SELECT s.player_id, s.value, p.display_name, p.avatar_url FROM statistics s "
                       "JOIN players p ON p.player_id = s.player_id WHERE s.name = ?1 "
                       "ORDER BY s.rank_key, s.seq LIMIT ?2 OFFSET ?3");
  select.Bind(1, request.statisticName)
      .Bind(2, std::int64_t{request.maxResultsCount})
      .Bind(3, std::int64_t{request.startPosition});
  if (onlyPlayers) select.Bind(4, nlohmann::json(*onlyPlayers).dump());
  board.leaderboard.reserve(static_cast<std::size_t>(request.maxResultsCount));
  // Positions count from the requested start: with startPosition 20 the first row gets 20 and the
  // next 21. On a friends' board they are places among the listed players, not on the whole board.
  std::int32_t position = request.startPosition;
  while (select.Step()) {
    LeaderboardRow row;
    row.position = position++;
    row.playerId = select.Text(0);
    row.statValue = static_cast<std::int32_t>(select.Int(1));
    row.displayName = select.OptionalText(2);
    row.profile.playerId = row.playerId;
    if (request.profile.showDisplayName) row.profile.displayName = row.displayName;
    if (request.profile.showAvatarUrl) row.profile.avatarUrl = select.OptionalText(3);
    board.leaderboard.push_back(std::move(row));
  }
  // The loop ends on an error as well as after the last row, so this check keeps a cut-off board
  // from passing as a complete one.
  if (select.Failed()) return StorageFailure<LeaderboardResult>(db);
  return Succeed(std::move(board));
}

// Maps the player's Facebook friends to player ids, and fills friends too when it is given. The
// result is empty without a linked Facebook account or a social graph. Friends without a player
// are skipped, and so is the player, whom FriendBoard adds itself.
std::vector<std::string> BackendLeaderboards::FriendPlayerIds(SqliteDb& db,
                                                              const std::string& playerId,
                                                              std::vector<FriendInfo>* friends) {
  std::vector<std::string> ids;
  auto facebookId = backend::LoginOfPlayer(db, playerId, LoginProvider::Facebook);
  if (!facebookId || !m_graph) return ids;
  for (const auto& friendFacebookId : m_graph->FriendsOf(*facebookId)) {
    auto friendId = backend::FindLogin(db, LoginProvider::Facebook, friendFacebookId, nullptr);
    if (!friendId || *friendId == playerId) continue;
    ids.push_back(*friendId);
    if (friends) {
      PlayerProfile profile;
      backend::ReadPlayer(db, *friendId, profile);
      friends->push_back(FriendInfo{*friendId, profile.displayName, friendFacebookId});
    }
  }
  return ids;
}

BackendOutcome<LeaderboardResult> BackendLeaderboards::FriendBoard(
    const std::string& playerId, const LeaderboardRequest& request) {
  std::vector<std::string> players;
  if (request.includeFacebookFriends) {
    // The connection lives only in this block, so it is released before Page acquires its own and
    // one request does not hold two.
    auto db = m_pool.Acquire();
    players = FriendPlayerIds(*db, playerId, nullptr);
  }
  players.push_back(playerId);  // the player's own row is on their friends' board
  return Page(request, &players);
}

BackendOutcome<FriendsListResult> BackendLeaderboards::Friends(const std::string& playerId,
                                                               const FriendsListRequest& request) {
  FriendsListResult result;
  if (request.includeFacebookFriends) {
    auto db = m_pool.Acquire();
    FriendPlayerIds(*db, playerId, &result.friends);
  }
  return Succeed(std::move(result));
}

// The lock covers just the lookup and creation. The returned reference stays valid after it is
// released, because each index has its own heap allocation and entries are not removed from the
// map. The order matters only on the first call for a statistic.
RankIndex& BackendLeaderboards::IndexOf(const std::string& statistic, SortOrder order) {
  std::lock_guard lock(m_indexMutex);
  auto& slot = m_indexes[statistic];
  if (!slot) slot = std::make_unique<RankIndex>(statistic, order);
  return *slot;
}

BackendOutcome<PlayerRankResult> BackendLeaderboards::Rank(const std::string& statistic,
                                                           const std::string& playerId) {
  if (auto bad = m_catalog.Check(statistic)) return Fail<PlayerRankResult>(*bad);
  auto& index = IndexOf(statistic, *m_catalog.Find(statistic));
  auto db = m_pool.Acquire();
  auto version = backend::ChangeCounter(*db);
  if (!version) return StorageFailure<PlayerRankResult>(*db);
  // An empty place can mean a failed read or a player without a value; ok tells them apart, so it
  // must be tested before place.
  bool ok = true;
  auto place = index.PlaceOf(*db, *version, playerId, &ok);
  if (!ok) return StorageFailure<PlayerRankResult>(*db);
  if (!place) {
    return Fail<PlayerRankResult>(BackendErrorCode::NotRanked,
                                  "The player has no " + statistic + " value yet.");
  }
  return Succeed(PlayerRankResult{playerId, static_cast<std::int32_t>(place->position),
                                  static_cast<std::int32_t>(place->value)});
}

}  // namespace ringshot::services
