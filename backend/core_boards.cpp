// CoreBackendEngine's leaderboards, ranks and operator side.
#include <algorithm>
#include <iterator>

#include "backend/core_parts.h"

namespace ringshot::backend {
using namespace services;

// Checks the request, then answers from the page cache or through Query. A board limited to
// `onlyPlayers` skips the cache in both directions, because the cache is asked by version and
// request alone and could not tell one player's friends from another's.
BackendOutcome<LeaderboardResult> CoreBackendEngine::Page(
    Parts& p, const LeaderboardRequest& request, const std::vector<std::string>* onlyPlayers) {
  if (auto bad = p.catalog.Check(request.statisticName)) return Fail<LeaderboardResult>(*bad);
  if (request.startPosition < 0 || request.maxResultsCount < 0 || request.maxResultsCount > 100) {
    return InvalidInput<LeaderboardResult>(
        BackendErrorCode::InvalidParams, "MaxResultsCount",
        "The start position must be 0 or more and the count 0 to 100.");
  }
  // A count of 0 is valid and gives an empty board without reading the store.
  if (request.maxResultsCount == 0) return Succeed(LeaderboardResult{});
  if (onlyPlayers) return Query(p, request, onlyPlayers);

  // Read before the page, so a page read later than a change is never kept as older.
  std::int64_t version = 0;
  try {
    version = p.store->PagesVersion();
  } catch (const std::exception& e) {
    return Fail<LeaderboardResult>(Failure(p, e));
  }
  if (auto kept = p.pages.Find(version, request)) {
    return Succeed(PageCache::Shown(request, std::move(*kept)));
  }
  // Read with both profile fields whatever was asked, so the kept page can also serve requests
  // that show other fields; Shown then fits the answer to this request.
  LeaderboardRequest full = request;
  full.profile = {true, true};
  auto out = Query(p, full, nullptr);
  // A failed read is returned as it is and not kept.
  if (!out.Ok()) return out;
  p.pages.Keep(version, full, *out.result);
  return Succeed(PageCache::Shown(request, std::move(*out.result)));
}

// Does not check the request: callers have already checked the statistic's name and the range.
// Store exceptions become error outcomes here.
BackendOutcome<LeaderboardResult> CoreBackendEngine::Query(
    Parts& p, const LeaderboardRequest& request, const std::vector<std::string>* onlyPlayers) {
  try {
    // Where the store keeps a rank index, any start costs the same: rows from it, profiles by key.
    const auto order = p.catalog.Find(request.statisticName).value_or(SortOrder::Descending);
    // The index stands for the whole board, so a board limited to some players is read as rows
    // instead.
    if (const RankIndex* index =
            onlyPlayers ? nullptr : p.store->BoardIndex(request.statisticName, order)) {
      return Succeed(PageFromIndex(*index, request, *p.store, p.profiles));
    }
    auto rows = p.store->PageRows(request.statisticName, request.startPosition,
                                  request.maxResultsCount, onlyPlayers);
    LeaderboardResult board;
    board.leaderboard.reserve(rows.size());
    // Positions count from 0 and follow the rows returned: a start of 20 gives 20, 21, 22. On a
    // friends' board they are therefore places among the listed players, not on the whole board.
    std::int32_t position = request.startPosition;
    for (auto& r : rows) {
      LeaderboardRow row;
      row.position = position++;
      row.playerId = std::move(r.playerId);
      row.statValue = static_cast<std::int32_t>(r.value);
      row.profile.playerId = row.playerId;
      // Copied here because the next statement moves the name out of `r`.
      if (request.profile.showDisplayName) row.profile.displayName = r.displayName;
      row.displayName = std::move(r.displayName);
      if (request.profile.showAvatarUrl) row.profile.avatarUrl = std::move(r.avatarUrl);
      board.leaderboard.push_back(std::move(row));
    }
    return Succeed(std::move(board));
  } catch (const std::exception& e) {
    return Fail<LeaderboardResult>(Failure(p, e));
  }
}

// Goes from the player to their Facebook id, asks the graph for that id's friends, and maps those
// back to players. The ids are returned and, when `friends` is given, the details are added there.
// Without a graph or a Facebook link the list is empty, which is not an error.
std::vector<std::string> CoreBackendEngine::FriendPlayerIds(Parts& p, const std::string& playerId,
                                                            std::vector<FriendInfo>* friends) {
  std::vector<std::string> ids;
  if (!m_graph) return ids;
  try {
    auto tx = p.store->Read();
    auto facebookId = tx->LoginOfPlayer(playerId, LoginProvider::Facebook);
    if (!facebookId) return ids;
    for (const auto& friendFacebookId : m_graph->FriendsOf(*facebookId)) {
      auto friendId = tx->FindLogin(LoginProvider::Facebook, friendFacebookId);
      // Friends with no player here are skipped. So is the player, whom GetFriendLeaderboard adds
      // itself and who would otherwise be listed twice.
      if (!friendId || *friendId == playerId) continue;
      ids.push_back(*friendId);
      if (friends) {
        PlayerProfile profile;
        tx->ReadPlayer(*friendId, profile);
        friends->push_back(FriendInfo{*friendId, profile.displayName, friendFacebookId});
      }
    }
  } catch (const std::exception&) {
    // The friends read so far are listed; the rest cannot be read now.
  }
  return ids;
}

// Having no value is its own error, NotRanked, apart from a store that could not be read. The
// position counts from 0, as GetLeaderboardAroundPlayer relies on when it uses it as a start
// position.
BackendOutcome<PlayerRankResult> CoreBackendEngine::Rank(Parts& p, const std::string& statistic,
                                                         const std::string& playerId) {
  if (auto bad = p.catalog.Check(statistic)) return Fail<PlayerRankResult>(*bad);
  std::optional<RankIndex::Place> place;
  try {
    // The order found is dereferenced without a test; the catalog check above has to come first.
    place = p.store->PlaceOf(statistic, *p.catalog.Find(statistic), playerId);
  } catch (const std::exception& e) {
    return Fail<PlayerRankResult>(Failure(p, e));
  }
  if (!place) {
    return Fail<PlayerRankResult>(BackendErrorCode::NotRanked,
                                  "The player has no " + statistic + " value yet.");
  }
  return Succeed(PlayerRankResult{playerId, static_cast<std::int32_t>(place->position),
                                  static_cast<std::int32_t>(place->value)});
}

// Declares `p` and `me` in the calling method and returns from it when the session is refused. It
// needs a parameter named `ticket` and a place directly in the method body, not under an unbraced
// `if`. The `false` asks for read access.
#define RINGSHOT_SESSION(T) \
  Parts* p;                 \
  std::string me;           \
  if (auto no = Session<T>(ticket, p, false, me)) return *no

BackendOutcome<LeaderboardResult> CoreBackendEngine::GetLeaderboard(
    const std::string& ticket, const LeaderboardRequest& request) {
  RINGSHOT_SESSION(LeaderboardResult);
  return Page(*p, request, nullptr);
}

BackendOutcome<LeaderboardResult> CoreBackendEngine::GetFriendLeaderboard(
    const std::string& ticket, const LeaderboardRequest& request) {
  RINGSHOT_SESSION(LeaderboardResult);
  std::vector<std::string> players;
  // Without this flag the board holds just the player's own row.
  if (request.includeFacebookFriends) players = FriendPlayerIds(*p, me, nullptr);
  players.push_back(me);  // the player's own row is on their friends' board
  return Page(*p, request, &players);
}

BackendOutcome<FriendsListResult> CoreBackendEngine::GetFriendsList(
    const std::string& ticket, const FriendsListRequest& request) {
  RINGSHOT_SESSION(FriendsListResult);
  FriendsListResult result;
  // The returned ids are not needed here; the call is made for the details it adds to
  // result.friends.
  if (request.includeFacebookFriends) FriendPlayerIds(*p, me, &result.friends);
  return Succeed(std::move(result));
}

BackendOutcome<PlayerRankResult> CoreBackendEngine::GetPlayerRank(
    const std::string& ticket, const PlayerRankRequest& request) {
  RINGSHOT_SESSION(PlayerRankResult);
  // An empty player id means the caller.
  return Rank(*p, request.statisticName, request.playerId.empty() ? me : request.playerId);
}

// Finds the player's rank, reads the rows around it, looks for the player again in those rows and
// cuts the page there. It calls Query directly because the read can be up to 199 rows, beyond the
// 100 that Page accepts.
BackendOutcome<LeaderboardResult> CoreBackendEngine::GetLeaderboardAroundPlayer(
    const std::string& ticket, const LeaderboardAroundPlayerRequest& request) {
  RINGSHOT_SESSION(LeaderboardResult);
  if (auto bad = p->catalog.Check(request.statisticName)) return Fail<LeaderboardResult>(*bad);
  const std::int32_t count = request.maxResultsCount;
  if (count < 0 || count > 100) {
    return InvalidInput<LeaderboardResult>(BackendErrorCode::InvalidParams, "MaxResultsCount",
                                           "The count must be 0 to 100.");
  }
  const std::string player = request.playerId.empty() ? me : request.playerId;
  auto rank = Rank(*p, request.statisticName, player);  // an unranked player: the rank's error
  if (!rank.Ok()) return Fail<LeaderboardResult>(rank.error);
  // Comes after the rank, so an unranked player gets the error even for a count of 0. It also
  // keeps the row count below at 1 or more.
  if (count == 0) return Succeed(LeaderboardResult{});

  // The rows a page holding the player can reach on either side, in one read; the page is then
  // taken around where the player stands among them, so a change since the rank was read moves
  // the page with the player rather than off them.
  const std::int32_t position = rank.result->position;
  // For position 50 and count 10 this reads 19 rows from 41, positions 41 to 59. For position 3
  // the start is held at 0 and the rows are 0 to 18.
  LeaderboardRequest reach(request.statisticName, std::max(0, position - (count - 1)),
                           2 * count - 1);
  reach.profile = request.profile;
  auto read = Query(*p, reach, nullptr);
  if (!read.Ok()) return read;
  std::vector<LeaderboardRow>& rows = read.result->leaderboard;
  const auto size = static_cast<std::int32_t>(rows.size());
  // The offset the rank gave, 50 - 41 = 9 in that example; it stands if the player is no longer
  // among the rows read.
  std::int32_t at = position - reach.startPosition;
  for (std::int32_t i = 0; i < size; ++i) {
    if (rows[i].playerId == player) {
      at = i;
      break;
    }
  }
  // The player in the middle (an even page's extra row below), the page kept full at the board's
  // top and bottom: the rows read start at the top when the player is near it.
  const std::int32_t first = std::clamp(at - (count - 1) / 2, 0, std::max(0, size - count));
  LeaderboardResult page;
  // With count 10, `at` 9 and 19 rows, first is 9 - 4 = 5 and last 15: positions 46 to 55, four
  // rows above the player and five below. If the board ends at position 52, 12 rows were read,
  // first is held at 12 - 10 = 2, and the page is 43 to 52. A board shorter than the count is
  // returned whole.
  const std::int32_t last = std::min(size, first + count);
  // The moved rows keep the positions they were read with; nothing is renumbered.
  page.leaderboard.assign(std::make_move_iterator(rows.begin() + first),
                          std::make_move_iterator(rows.begin() + last));
  return Succeed(std::move(page));
}

#undef RINGSHOT_SESSION

// ---- operator side

std::vector<PlayerSummary> CoreBackendEngine::ListPlayers() {
  // An empty list can also mean that the store did not open.
  Parts* p = Open();
  return p ? p->store->ListPlayers() : std::vector<PlayerSummary>{};
}

// The same page as GetLeaderboard, cache included, but with no session.
BackendOutcome<LeaderboardResult> CoreBackendEngine::Leaderboard(
    const LeaderboardRequest& request) {
  Parts* p;
  if (auto no = Refuse<LeaderboardResult>(p, false)) return *no;
  return Page(*p, request, nullptr);
}

BackendOutcome<PlayerRankResult> CoreBackendEngine::PlayerRank(const std::string& statistic,
                                                               const std::string& playerId) {
  Parts* p;
  if (auto no = Refuse<PlayerRankResult>(p, false)) return *no;
  return Rank(*p, statistic, playerId);
}

BackendOutcome<EmptyResult> CoreBackendEngine::ImportPlayers(
    const std::vector<ImportedPlayer>& players) {
  Parts* p;
  if (auto no = Refuse<EmptyResult>(p, true)) return *no;
  // Counts statistics, not players, since each statistic row takes its own sequence number.
  // Checking the names in the same pass means a bad one is refused before the transaction begins.
  std::int64_t rows = 0;
  for (const auto& player : players) {
    for (const auto& s : player.statistics) {
      if (auto bad = p->catalog.Check(s.statisticName)) return Fail<EmptyResult>(*bad);
    }
    rows += static_cast<std::int64_t>(player.statistics.size());
  }
  try {
    // All players or none, in one transaction; existing ids are refused by the store's key.
    auto tx = p->store->Write();
    // The rows use the numbers after the returned one: if it is 40 and there are three rows, they
    // get 41, 42 and 43, in the order of the list.
    std::int64_t seq = tx->TakeSequence(rows);
    const std::int64_t now = NowSeconds();
    for (const auto& player : players) {
      tx->InsertPlayer(player, now);
      for (const auto& s : player.statistics) {
        tx->InsertStatistic({s.statisticName, player.playerId, s.value,
                             RankKey(*p->catalog.Find(s.statisticName), s.value)},
                            ++seq);
      }
    }
    // An exception before this point leaves the transaction uncommitted and is answered through
    // Failure.
    tx->Commit();
    return Succeed(EmptyResult{});
  } catch (const std::exception& e) {
    return Fail<EmptyResult>(Failure(*p, e));
  }
}

}  // namespace ringshot::backend
