// PgBackendEngine's leaderboards, ranks and operator side.
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "server/pg/pg_backend_parts.h"
#include "server/pg/pg_backend_store.h"
#include "server/pg/pg_page_profiles.h"

namespace ringshot::server::pg {
using namespace services;
using backend::Fail;
using backend::LoginProvider;
using backend::ProviderKey;
using backend::Succeed;
using store::StorageFailure;

namespace {
// Converting a NULL field to a string throws, so it is tested first; an empty text remains a
// value.
std::optional<std::string> OptionalText(const pqxx::field& field) {
  if (field.is_null()) return std::nullopt;
  return field.as<std::string>();
}
}  // namespace

// Answers from a kept page if one matches, then from the rank index, and from SQL through Query
// when there is no index. A list of players goes straight to SQL.
BackendOutcome<LeaderboardResult> PgBackendEngine::Page(
    Parts& p, const LeaderboardRequest& request, const std::vector<std::string>* onlyPlayers) {
  if (auto bad = p.catalog.Check(request.statisticName)) return Fail<LeaderboardResult>(*bad);
  // A count of 100 is accepted and 101 is refused, as are negative numbers.
  if (request.startPosition < 0 || request.maxResultsCount < 0 || request.maxResultsCount > 100) {
    return Fail<LeaderboardResult>(
        BackendErrorCode::InvalidParams, "Invalid input parameters",
        {{"MaxResultsCount", {"The start position must be 0 or more and the count 0 to 100."}}});
  }
  // An empty page needs neither the feed nor the database, so it succeeds even while they cannot
  // be reached.
  if (request.maxResultsCount == 0) return Succeed(LeaderboardResult{});
  // Kept pages are matched by statistic, start and count alone, so a page limited to some players
  // must not get among them.
  if (onlyPlayers) return Query(p, request, onlyPlayers);

  // Pages are kept while the change counter, as the feed knows it, has not moved.
  std::string error;
  if (!p.feed->Current(&error)) {
    return Fail<LeaderboardResult>(BackendErrorCode::ServiceUnavailable, error);
  }
  // Read once, after Current() has caught up, and used both to look for a kept page and to tag a
  // new one.
  const std::int64_t version = p.feed->Version();
  // Takes the board by value, so hiding the fields this request did not ask for leaves the kept
  // page whole. It trims the profile and not the row's own displayName.
  auto shown = [&request](LeaderboardResult board) {
    for (auto& row : board.leaderboard) {
      if (!request.profile.showDisplayName) row.profile.displayName.reset();
      if (!request.profile.showAvatarUrl) row.profile.avatarUrl.reset();
    }
    return Succeed(std::move(board));
  };
  // The profile flags are left out on purpose: pages are kept with both fields, so requests that
  // differ only in what they show share one.
  auto same = [&request](const LeaderboardRequest& r) {
    return r.statisticName == request.statisticName && r.startPosition == request.startPosition &&
           r.maxResultsCount == request.maxResultsCount;
  };
  {
    // The lock is held until `shown` has its copy of the board, since another thread may drop the
    // page right after.
    std::lock_guard lock(p.pageMutex);
    for (const auto& page : p.pages) {
      if (page.version == version && same(page.request)) return shown(page.board);
    }
  }
  LeaderboardRequest full = request;
  // Reads both fields whatever was asked, so that the kept page can serve later requests with
  // other flags.
  full.profile = {true, true};
  // The rows from the rank index (current to `version` after Current()), the profiles by key.
  auto* index = p.feed->IndexOf(request.statisticName);
  if (!index) return Query(p, full, nullptr);
  // The index supplies the order and the values, and the callback fetches the profiles of the
  // players on this page. If they cannot be read there is no page, and nothing is kept.
  auto page = PageFromIndex(*index, full, [&p](const std::vector<std::string>& ids, PageProfiles& out) {
    return ReadPgProfiles(p.pool, ids, out);
  });
  if (!page) return Fail<LeaderboardResult>(BackendErrorCode::ServiceUnavailable, "The players' profiles could not be read.");
  BackendOutcome<LeaderboardResult> out = Succeed(std::move(*page));
  {
    // Tagged with the counter caught up to before the query: a write that lands in between only
    // makes the page look older than it is, and it is read again.
    constexpr std::size_t kPagesKept = 16;
    std::lock_guard lock(p.pageMutex);
    // Removes the outdated page for the same request, or one that another thread stored in the
    // meantime, so a request has at most one kept page.
    std::erase_if(p.pages, [&](const Parts::CachedPage& c) { return same(c.request); });
    // Stores a copy, because the result itself is trimmed and returned below.
    p.pages.push_front({version, full, *out.result});
    // The 17th page pushes out the one stored longest ago. A hit does not move a page forward, so
    // the order is by when pages were read.
    if (p.pages.size() > kPagesKept) p.pages.pop_back();
  }
  return shown(std::move(*out.result));
}

BackendOutcome<LeaderboardResult> PgBackendEngine::Query(
    Parts& p, const LeaderboardRequest& request, const std::vector<std::string>* onlyPlayers) {
  try {
    auto db = p.pool.Acquire();
    pqxx::read_transaction tx(*db);
    // Both queries sort by rank_key and then seq, so players with equal values rank by the lower
    // sequence number. The player ids travel as one JSON array in $4, which keeps the statement
    // the same for a list of any length.
    pqxx::result rows =
        onlyPlayers ? tx.exec_params(
                          "SELECT s.player_id, s.value, p.display_name, "
                          "p.avatar_url FROM statistics s "
                          "JOIN players p ON p.player_id = s.player_id "
                          "WHERE s.name = $1 "
                          "AND s.player_id IN (SELECT "
                          "jsonb_array_elements_text($4::jsonb)) "
                          "ORDER BY s.rank_key, s.seq LIMIT $2 OFFSET $3",
                          request.statisticName, std::int64_t{request.maxResultsCount},
                          std::int64_t{request.startPosition}, nlohmann::json(*onlyPlayers).dump())
                    : tx.exec_params(
                          "SELECT s.player_id, s.value, p.display_name, "
                          "p.avatar_url FROM statistics s "
                          "JOIN players p ON p.player_id = s.player_id "
                          "WHERE s.name = $1 "
                          "ORDER BY s.rank_key, s.seq LIMIT $2 OFFSET $3",
                          request.statisticName, std::int64_t{request.maxResultsCount},
                          std::int64_t{request.startPosition});
    LeaderboardResult board;
    board.leaderboard.reserve(rows.size());
    // Positions count from zero and continue from the start asked for: a page starting at 20
    // numbers its rows 20, 21 and so on. With a list of players they count within that list, not
    // on the whole board.
    std::int32_t position = request.startPosition;
    for (const auto& r : rows) {
      LeaderboardRow row;
      row.position = position++;
      row.playerId = r[0].as<std::string>();
      row.statValue = static_cast<std::int32_t>(r[1].as<std::int64_t>());
      // Set whatever the request's flags say; these govern the copies inside row.profile.
      row.displayName = OptionalText(r[2]);
      row.profile.playerId = row.playerId;
      if (request.profile.showDisplayName) row.profile.displayName = row.displayName;
      if (request.profile.showAvatarUrl) row.profile.avatarUrl = OptionalText(r[3]);
      board.leaderboard.push_back(std::move(row));
    }
    return Succeed(std::move(board));
  } catch (const std::exception& e) {
    return StorageFailure<LeaderboardResult>(e);
  }
}

std::vector<std::string> PgBackendEngine::FriendPlayerIds(Parts& p, const std::string& playerId,
                                                          std::vector<FriendInfo>* friends) {
  std::vector<std::string> ids;
  // Without a friend graph there is nobody to look up, and a friends' board then shows just the
  // player.
  if (!m_graph) return ids;
  try {
    auto db = p.pool.Acquire();
    pqxx::read_transaction tx(*db);
    auto facebookId = store::LoginOfPlayer(tx, playerId, LoginProvider::Facebook);
    if (!facebookId) return ids;
    for (const auto& friendFacebookId : m_graph->FriendsOf(*facebookId)) {
      auto friendId = store::FindLogin(tx, LoginProvider::Facebook, friendFacebookId);
      // Skips friends who have no player here, and the player themselves, whom
      // GetFriendLeaderboard adds on its own.
      if (!friendId || *friendId == playerId) continue;
      ids.push_back(*friendId);
      // The names are read only for a caller that wants the list; a friends' board passes null and
      // saves a read per friend.
      if (friends) {
        PlayerProfile profile;
        store::ReadPlayer(tx, *friendId, profile);
        friends->push_back(FriendInfo{*friendId, profile.displayName, friendFacebookId});
      }
    }
  } catch (const std::exception&) {
    // As on SQLite: a friend that cannot be read is left off.
  }
  return ids;
}

BackendOutcome<PlayerRankResult> PgBackendEngine::Rank(Parts& p, const std::string& statistic,
                                                       const std::string& playerId) {
  if (auto bad = p.catalog.Check(statistic)) return Fail<PlayerRankResult>(*bad);
  std::string error;
  // The index is brought up to date before the lookup; if that fails the answer is an error and
  // not a rank that may be old.
  if (!p.feed->RanksCurrent(&error)) {
    return Fail<PlayerRankResult>(BackendErrorCode::ServiceUnavailable, error);
  }
  auto place = p.feed->IndexOf(statistic)->Find(playerId);
  // A player without a value gets an error of their own, so callers can tell this from a failed
  // read.
  if (!place) {
    return Fail<PlayerRankResult>(BackendErrorCode::NotRanked,
                                  "The player has no " + statistic + " value yet.");
  }
  return Succeed(PlayerRankResult{playerId, static_cast<std::int32_t>(place->position),
                                  static_cast<std::int32_t>(place->value)});
}

// Opens a function that takes a `ticket`: it declares `p` and `me` there, and returns from that
// function when the session is refused. It has to be a statement of its own at the top, not the
// body of an `if`, and T must match the function's result.
#define RINGSHOT_PG_SESSION(T) \
  Parts* p;                    \
  std::string me;              \
  if (auto no = Session<T>(ticket, p, false, me)) return *no

BackendOutcome<LeaderboardResult> PgBackendEngine::GetLeaderboard(
    const std::string& ticket, const LeaderboardRequest& request) {
  RINGSHOT_PG_SESSION(LeaderboardResult);
  return Page(*p, request, nullptr);
}

BackendOutcome<LeaderboardResult> PgBackendEngine::GetFriendLeaderboard(
    const std::string& ticket, const LeaderboardRequest& request) {
  RINGSHOT_PG_SESSION(LeaderboardResult);
  std::vector<std::string> players;
  if (request.includeFacebookFriends) players = FriendPlayerIds(*p, me, nullptr);
  players.push_back(me);  // the player's own row is on their friends' board
  return Page(*p, request, &players);
}

BackendOutcome<FriendsListResult> PgBackendEngine::GetFriendsList(
    const std::string& ticket, const FriendsListRequest& request) {
  RINGSHOT_PG_SESSION(FriendsListResult);
  FriendsListResult result;
  // The friends arrive through the pointer; the returned ids are not needed here.
  if (request.includeFacebookFriends) FriendPlayerIds(*p, me, &result.friends);
  return Succeed(std::move(result));
}

BackendOutcome<PlayerRankResult> PgBackendEngine::GetPlayerRank(const std::string& ticket,
                                                                const PlayerRankRequest& request) {
  RINGSHOT_PG_SESSION(PlayerRankResult);
  // An empty player id asks for the caller's own rank.
  return Rank(*p, request.statisticName, request.playerId.empty() ? me : request.playerId);
}

#undef RINGSHOT_PG_SESSION

// ---- operator side

std::vector<PlayerSummary> PgBackendEngine::ListPlayers() {
  std::vector<PlayerSummary> players;
  Parts* p = Open();
  if (!p) return players;
  try {
    auto db = p->pool.Acquire();
    // One snapshot for both passes, so the statistics belong to the players listed.
    pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(*db);
    // Collects the values by player first, so the second pass finds them in memory instead of
    // running a query for each player.
    std::unordered_map<std::string, std::map<std::string, std::int32_t>> statistics;
    for (const auto& r : tx.exec("SELECT player_id, name, value FROM statistics")) {
      statistics[r[0].as<std::string>()][r[1].as<std::string>()] =
          static_cast<std::int32_t>(r[2].as<std::int64_t>());
    }
    // LIMIT 1 keeps the subquery to a single value: a player with two Facebook logins shows the id
    // that sorts first, and one with none shows NULL. Device logins are just counted.
    for (const auto& r :
         tx.exec_params("SELECT p.player_id, p.display_name, p.avatar_url, "
                        "  (SELECT external_id FROM logins WHERE player_id = "
                        "p.player_id AND kind = $1 "
                        "   ORDER BY external_id LIMIT 1), "
                        "  (SELECT COUNT(*) FROM logins WHERE player_id = "
                        "p.player_id AND kind = $2) "
                        "FROM players p ORDER BY p.created_at, p.player_id",
                        ProviderKey(LoginProvider::Facebook), ProviderKey(LoginProvider::Device))) {
      PlayerSummary s;
      s.playerId = r[0].as<std::string>();
      s.displayName = OptionalText(r[1]);
      s.avatarUrl = OptionalText(r[2]);
      s.facebookId = OptionalText(r[3]);
      s.devices = r[4].as<std::int64_t>();
      if (auto it = statistics.find(s.playerId); it != statistics.end()) {
        // Moved out and not copied, as each player is listed once and the map is dropped
        // afterwards.
        s.statistics = std::move(it->second);
      }
      players.push_back(std::move(s));
    }
  } catch (const std::exception&) {
    players.clear();  // as on SQLite: nothing listed when the store cannot be read
  }
  return players;
}

BackendOutcome<LeaderboardResult> PgBackendEngine::Leaderboard(const LeaderboardRequest& request) {
  Parts* p;
  // The operator has no ticket, so Refuse takes the place of the session check; it also sets `p`,
  // which the next line relies on.
  if (auto no = Refuse<LeaderboardResult>(p, false)) return *no;
  return Page(*p, request, nullptr);
}

BackendOutcome<PlayerRankResult> PgBackendEngine::PlayerRank(const std::string& statistic,
                                                             const std::string& playerId) {
  Parts* p;
  if (auto no = Refuse<PlayerRankResult>(p, false)) return *no;
  // No caller stands behind this call, so an empty id is not replaced as it is in GetPlayerRank.
  return Rank(*p, statistic, playerId);
}

BackendOutcome<EmptyResult> PgBackendEngine::ImportPlayers(
    const std::vector<ImportedPlayer>& players) {
  Parts* p;
  if (auto no = Refuse<EmptyResult>(p, true)) return *no;
  std::int64_t rows = 0;
  for (const auto& player : players) {
    for (const auto& s : player.statistics) {
      // One bad statistic name refuses the whole import before anything is written. The insert
      // below depends on this check, because it uses the result of catalog.Find without testing
      // it.
      if (auto bad = p->catalog.Check(s.statisticName)) return Fail<EmptyResult>(*bad);
    }
    rows += static_cast<std::int64_t>(player.statistics.size());
  }
  try {
    auto db = p->pool.Acquire();
    pqxx::work tx(*db);
    // Reserves one number per statistic and returns the number before the first of them. Two
    // players with 3 and 2 values need 5: if this returns 40, their rows get 41 to 45.
    std::int64_t seq = store::TakeSequence(tx, rows);
    // All imported players share one creation time, so ListPlayers sorts them among themselves by
    // id.
    const std::int64_t now = backend::NowSeconds();
    auto text = [](const std::optional<std::string>& t) { return t ? t->c_str() : nullptr; };
    for (const auto& player : players) {
      // Unlike the move from SQLite, there is no ON CONFLICT: a row that clashes with a stored one
      // throws, and the transaction takes back the whole import.
      tx.exec_params(
          "INSERT INTO players (player_id, display_name, "
          "avatar_url, created_at) "
          "VALUES ($1, $2, $3, $4)",
          player.playerId, text(player.displayName), text(player.avatarUrl), now);
      for (const auto& s : player.statistics) {
        // Numbers follow the order of the list, so among equal values the player imported first
        // ranks ahead. The rank key is worked out from the catalog's entry for the statistic, so
        // that Query can sort upwards by it in each case.
        tx.exec_params(
            "INSERT INTO statistics (name, player_id, value, rank_key, seq) "
            "VALUES ($1, $2, $3, $4, $5)",
            s.statisticName, player.playerId, std::int64_t{s.value},
            backend::RankKey(*p->catalog.Find(s.statisticName), s.value), ++seq);
      }
    }
    // By now `seq` is the last number used. The announcement is made inside the transaction, so it
    // belongs with the rows.
    store::Announce(tx, seq);
    tx.commit();
    // Called after the commit, so this instance's feed does not hear of rows that were rolled
    // back.
    p->feed->Committed(seq);
    return Succeed(EmptyResult{});
  } catch (const std::exception& e) {
    return StorageFailure<EmptyResult>(e);
  }
}

}  // namespace ringshot::server::pg
