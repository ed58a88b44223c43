/*
 * Opens the SQLite file on demand, builds the parts that work on it and routes each public call to
 * one of them. The open parts are published once through an atomic pointer, so later calls reach
 * them without the open mutex. Sign-ins check the title, reach the file, run the login and then
 * open a session. Ticketed calls go from ticket to player to file to part, and operator calls skip
 * the ticket. Failures to open and writes on a read-only engine come back as ordinary refusals.
 */
#include "services/sqlite_backend_engine.h"

#include <chrono>
#include <future>
#include <thread>

#include "services/backend_store.h"

namespace ringshot::services {
using backend::Fail;
using backend::NotSignedIn;
using backend::Succeed;

namespace {
// A lock held by another process (a brand-new file being set up, a long write) is waited for as
// long as SQLite waits for any lock, then the open is tried again at the next call.
constexpr auto kOpenPatience = std::chrono::seconds(10);

// Judges by the message text, which is all the open attempt hands back. "database is locked" is
// worth another try; "unable to open database file" is not.
bool Transient(const std::string& error) {
  return error.find("locked") != std::string::npos || error.find("busy") != std::string::npos;
}
}  // namespace

// Member order matters: the catalog and pool are built first because the others take them, and
// they are destroyed last. Moving the pool below the writer would take it away while the writer
// may still be storing.
struct SqliteBackendEngine::Parts {
  // A read-only open passes no schema, so it does not try to set up tables in the file.
  Parts(const std::string& path, const BackendConfig& config,
        std::shared_ptr<SocialTokenVerifier> verifier, std::shared_ptr<SocialGraph> graph)
      : catalog(config.statistics),
        pool(path, config.connections, config.readOnly ? nullptr : backend::kSchema,
             SqlitePoolOptions{config.readOnly, SqliteDb::kDefaultBusyTimeoutMs}),
        accounts(pool, std::move(verifier)),
        writer(pool, catalog),
        boards(pool, catalog, std::move(graph)),
        roster(pool, catalog) {}

  StatisticCatalog catalog;
  SqlitePool pool;
  BackendAccounts accounts;
  StatisticWriter writer;  // stops before the pool goes
  BackendLeaderboards boards;
  BackendRoster roster;
};

// A failed first open does not throw; it shows in Ok and in later calls. If the file is locked,
// construction itself can wait out the open patience. The sessions are set up from m_config
// because the parameter has been moved from by then.
SqliteBackendEngine::SqliteBackendEngine(std::string path, BackendConfig config,
                                         std::shared_ptr<SocialTokenVerifier> verifier,
                                         std::shared_ptr<SocialGraph> graph)
    : m_path(std::move(path)),
      m_config(std::move(config)),
      m_verifier(std::move(verifier)),
      m_graph(std::move(graph)),
      m_sessions(m_config.sessions) {
  Open();
}

// Defined here because the unique_ptr to Parts needs the complete type to destroy it.
SqliteBackendEngine::~SqliteBackendEngine() = default;

bool SqliteBackendEngine::Ok() { return Open() != nullptr; }

// Tries the open first, so the reason is current. The mutex is taken only after Open has let go of
// it, since Open locks the same non-recursive mutex.
std::string SqliteBackendEngine::OpenError() {
  if (Open()) return {};
  std::lock_guard lock(m_openMutex);
  return m_openError;
}

// The mutex is held through the waits below, so other callers queue behind the one that is
// opening. Each starts its own deadline once it has the lock, so a queued call can wait longer
// than one patience.
SqliteBackendEngine::Parts* SqliteBackendEngine::Open() {
  // The acquire pairs with the release store below: a thread that sees the pointer also sees fully
  // built parts.
  if (Parts* parts = m_parts.load(std::memory_order_acquire)) return parts;
  std::lock_guard lock(m_openMutex);
  // Another thread may have opened the file while this one waited. Opening again would replace
  // m_owned and destroy parts already in use.
  if (Parts* parts = m_parts.load(std::memory_order_acquire)) return parts;
  if (!m_openError.empty() && !Transient(m_openError)) return nullptr;  // it will not get better
  const auto deadline = std::chrono::steady_clock::now() + kOpenPatience;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    std::string error;
    if (auto parts = TryOpen(error)) {
      m_owned = std::move(parts);
      m_openError.clear();
      m_parts.store(m_owned.get(), std::memory_order_release);
      return m_owned.get();
    }
    m_openError = error;
    // Tested after an attempt, so at least one is made, and one begun just before the deadline
    // runs to its end.
    if (!Transient(error) || std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(pause);
    // The pauses grow 2, 4, 8, 16, 32 and then stay at 50 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// One attempt, all or nothing: a null return drops the half-built parts, and error says why.
std::unique_ptr<SqliteBackendEngine::Parts> SqliteBackendEngine::TryOpen(std::string& error) {
  // The verifier and graph are copied, not moved, because a later attempt needs them again.
  auto parts = std::make_unique<Parts>(m_path, m_config, m_verifier, m_graph);
  if (!parts->pool.Ok()) {
    error = parts->pool.OpenError();
    return nullptr;
  }
  std::vector<StatisticConfig> recorded;
  {
    // A reader knows the statistics the file's writer kept, with the orders it kept them in.
    auto db = parts->pool.Acquire();
    // The statement and its connection end with this block, before the writer is asked for further
    // down.
    SqliteDb::Statement known(*db, "SELECT name, descending FROM statistic_orders ORDER BY name");
    while (known.Step()) {
      recorded.push_back(
          {known.Text(0), known.Int(1) ? SortOrder::Descending : SortOrder::Ascending});
    }
    // The loop ends the same way on the last row and on an error, so the two are told apart here.
    // Otherwise a partial list would pass for the whole one.
    if (known.Failed()) {
      error = "cannot read " + m_path + ": " + db->LastError();
      return nullptr;
    }
  }
  // Returns ahead of all the writing below, so a reader leaves rank keys and recorded orders
  // alone.
  if (m_config.readOnly) {
    for (const auto& s : recorded) parts->catalog.Add(s.name, s.order);
    return parts;
  }
  bool changed = false;
  // With only Trophies descending recorded, configuring Trophies descending and FastShot ascending
  // counts as changed, because FastShot has no match. Recorded statistics that are no longer
  // configured do not count.
  for (const auto& s : m_config.statistics) {
    bool same = false;
    for (const auto& r : recorded) same = same || (r.name == s.name && r.order == s.order);
    changed = changed || !same;
  }
  if (changed) {
    auto writer = parts->pool.AcquireWriter();
    SqliteDb& w = *writer;
    SqliteDb::Transaction tx(w);
    bool ok = tx.Ok();
    // A statistic whose configured order changed since the file was written gets its rank
    // keys rebuilt once; otherwise nothing is written at open.
    for (const auto& s : m_config.statistics) {
      if (!ok) break;
      std::int64_t descending = s.order == SortOrder::Descending ? 1 : 0;
      // Negating descending values lets one ascending order serve both kinds: 120 and 95 become
      // -120 and -95, so 120 comes first. Rows whose key is already right are skipped.
      SqliteDb::Statement rekey(w, "UPDATE statistics SET rank_key = CASE WHEN ?2 THEN -value "
                                   "ELSE value END WHERE name = ?1 AND rank_key != CASE WHEN ?2 "
                                   "THEN -value ELSE value END");
      // Recording the order is what lets the next open find a match and skip this work.
      SqliteDb::Statement remember(w, "INSERT INTO statistic_orders (name, descending) VALUES "
                                      "(?1, ?2) ON CONFLICT (name) DO UPDATE SET descending = ?2");
      ok = rekey.Bind(1, s.name).Bind(2, descending).Run() &&
           remember.Bind(1, s.name).Bind(2, descending).Run();
    }
    // Keys and orders are committed together, so the recorded order cannot get ahead of the keys.
    // After any failure the commit is not reached.
    ok = ok && backend::TakeSequence(w, 1) && tx.Commit();
    if (!ok) {
      error = "cannot prepare " + m_path + ": " + w.LastError();
      return nullptr;
    }
  }
  return parts;
}

// An empty return means go on, with parts set and not null; a value is the refusal to hand back.
// Parts is assigned first, so callers may pass an uninitialised pointer.
template <class T>
std::optional<BackendOutcome<T>> SqliteBackendEngine::Refuse(Parts*& parts, bool write) {
  parts = Open();
  if (!parts) return Fail<T>(BackendErrorCode::ServiceUnavailable, OpenError());
  if (write && m_config.readOnly) {
    return Fail<T>(BackendErrorCode::ServiceUnavailable, "This backend is open for reading only.");
  }
  return std::nullopt;
}

// With no title configured, any non-empty id passes. With "A1" configured, "B2" is refused.
std::optional<BackendError> SqliteBackendEngine::CheckTitle(const std::string& titleId) const {
  if (titleId.empty()) {
    return BackendError{BackendErrorCode::InvalidTitleId, "A title id is required.", {}};
  }
  if (!m_config.titleId.empty() && titleId != m_config.titleId) {
    return BackendError{BackendErrorCode::InvalidTitleId, "The title id is not known here.",
                        {{"titleId", {"unknown title"}}}};
  }
  return std::nullopt;
}

// A failed login keeps its own error and opens no session.
BackendOutcome<SignIn> SqliteBackendEngine::WithSession(BackendOutcome<LoginResult> login) {
  if (!login.Ok()) return Fail<SignIn>(login.error);
  SignIn signIn{std::move(*login.result), {}};
  // The player id is read from signIn because login's result has just been moved from.
  signIn.sessionTicket = m_sessions.Open(signIn.result.playerId);
  return Succeed(std::move(signIn));
}

// The title is checked first, so a wrong one is answered without touching the file. Sign-in counts
// as a write, so a read-only engine opens no sessions.
BackendOutcome<SignIn> SqliteBackendEngine::LoginWithDevice(const DeviceLoginRequest& request) {
  if (auto bad = CheckTitle(request.titleId)) return Fail<SignIn>(*bad);
  Parts* p;
  if (auto no = Refuse<SignIn>(p, true)) return *no;
  return WithSession(p->accounts.LoginWithDevice(request));
}

BackendOutcome<SignIn> SqliteBackendEngine::LoginWithFacebook(const FacebookLoginRequest& request) {
  if (auto bad = CheckTitle(request.titleId)) return Fail<SignIn>(*bad);
  Parts* p;
  if (auto no = Refuse<SignIn>(p, true)) return *no;
  return WithSession(p->accounts.LoginWithFacebook(request));
}

// Each call below: the session's player, the open file, then the part that does the work.
#define RINGSHOT_SESSION_CALL(T, write, call)                  \
  auto me = m_sessions.PlayerOf(ticket);                       \
  if (!me) return NotSignedIn<T>();                            \
  Parts* p;                                                    \
  if (auto no = Refuse<T>(p, write)) return *no;               \
  return p->call

BackendOutcome<EmptyResult> SqliteBackendEngine::LinkDevice(const std::string& ticket,
                                                            const LinkDeviceRequest& request) {
  // `me` is declared inside the macro and is read only once the ticket has proved live. The flag
  // marks a write, which a read-only engine refuses.
  RINGSHOT_SESSION_CALL(EmptyResult, true, accounts.LinkDevice(*me, request));
}

BackendOutcome<EmptyResult> SqliteBackendEngine::UnlinkDevice(const std::string& ticket,
                                                              const UnlinkDeviceRequest& request) {
  RINGSHOT_SESSION_CALL(EmptyResult, true, accounts.UnlinkDevice(*me, request));
}

BackendOutcome<LinkFacebookResult> SqliteBackendEngine::LinkFacebook(
    const std::string& ticket, const LinkFacebookRequest& request) {
  RINGSHOT_SESSION_CALL(LinkFacebookResult, true, accounts.LinkFacebook(*me, request));
}

BackendOutcome<AccountInfo> SqliteBackendEngine::GetAccountInfo(const std::string& ticket) {
  RINGSHOT_SESSION_CALL(AccountInfo, false, accounts.GetAccountInfo(*me));
}

BackendOutcome<PlayerProfile> SqliteBackendEngine::GetPlayerProfile(const std::string& ticket) {
  RINGSHOT_SESSION_CALL(PlayerProfile, false, accounts.GetPlayerProfile(*me));
}

BackendOutcome<UpdateDisplayNameResult> SqliteBackendEngine::UpdateDisplayName(
    const std::string& ticket, const std::string& displayName) {
  RINGSHOT_SESSION_CALL(UpdateDisplayNameResult, true, accounts.UpdateDisplayName(*me, displayName));
}

BackendOutcome<EmptyResult> SqliteBackendEngine::UpdateAvatarUrl(const std::string& ticket,
                                                                 const std::string& url) {
  RINGSHOT_SESSION_CALL(EmptyResult, true, accounts.UpdateAvatarUrl(*me, url));
}

BackendOutcome<LeaderboardResult> SqliteBackendEngine::GetLeaderboard(
    const std::string& ticket, const LeaderboardRequest& request) {
  // The board does not depend on the player, but a live ticket is still required.
  RINGSHOT_SESSION_CALL(LeaderboardResult, false, boards.Board(request));
}

BackendOutcome<LeaderboardResult> SqliteBackendEngine::GetFriendLeaderboard(
    const std::string& ticket, const LeaderboardRequest& request) {
  RINGSHOT_SESSION_CALL(LeaderboardResult, false, boards.FriendBoard(*me, request));
}

BackendOutcome<FriendsListResult> SqliteBackendEngine::GetFriendsList(
    const std::string& ticket, const FriendsListRequest& request) {
  RINGSHOT_SESSION_CALL(FriendsListResult, false, boards.Friends(*me, request));
}

BackendOutcome<PlayerRankResult> SqliteBackendEngine::GetPlayerRank(
    const std::string& ticket, const PlayerRankRequest& request) {
  // A ticket may ask for another player's rank, not just its own.
  RINGSHOT_SESSION_CALL(PlayerRankResult, false,
                        boards.Rank(request.statisticName,
                                    request.playerId.empty() ? *me : request.playerId));
}

#undef RINGSHOT_SESSION_CALL

void SqliteBackendEngine::SubmitPlayerStatistics(const std::string& ticket,
                                                 std::vector<StatisticUpdate> updates,
                                                 StatisticWriter::Done done) {
  // Holds done by reference, so it may be used only until done is moved into the writer at the
  // end.
  auto refuse = [&](BackendOutcome<EmptyResult> why) {
    if (done) done(why);
  };
  auto me = m_sessions.PlayerOf(ticket);
  if (!me) return refuse(NotSignedIn<EmptyResult>());
  if (updates.empty()) {
    return refuse(Fail<EmptyResult>(BackendErrorCode::InvalidParams, "No statistic to update."));
  }
  Parts* p;
  if (auto no = Refuse<EmptyResult>(p, true)) return refuse(*no);
  // Every name is checked before anything is queued, so one unknown statistic refuses the whole
  // batch. This comes after the open because the catalog is one of the parts.
  for (const auto& u : updates) {
    if (auto bad = p->catalog.Check(u.statisticName)) return refuse(Fail<EmptyResult>(*bad));
  }
  p->writer.Submit(std::move(*me), std::move(updates), std::move(done));
}

// Waits for the asynchronous form to answer. The callback refers to the local promise, so this
// frame must stay until the answer arrives, and it must arrive exactly once. Calling this from the
// writer's thread would leave that thread waiting for itself.
BackendOutcome<EmptyResult> SqliteBackendEngine::UpdatePlayerStatistics(
    const std::string& ticket, const std::vector<StatisticUpdate>& updates) {
  std::promise<BackendOutcome<EmptyResult>> stored;
  auto answer = stored.get_future();
  SubmitPlayerStatistics(ticket, updates,
                         [&stored](const BackendOutcome<EmptyResult>& o) { stored.set_value(o); });
  return answer.get();
}

void SqliteBackendEngine::EndSession(const std::string& ticket) { m_sessions.End(ticket); }

// An empty list can mean no players or a file that did not open; Ok tells which.
std::vector<PlayerSummary> SqliteBackendEngine::ListPlayers() {
  Parts* p = Open();
  return p ? p->roster.ListPlayers() : std::vector<PlayerSummary>{};
}

BackendOutcome<LeaderboardResult> SqliteBackendEngine::Leaderboard(const LeaderboardRequest& request) {
  Parts* p;
  if (auto no = Refuse<LeaderboardResult>(p, false)) return *no;
  return p->boards.Board(request);
}

// Unlike GetPlayerRank, an empty player id is passed on as it is, since there is no session to
// supply one.
BackendOutcome<PlayerRankResult> SqliteBackendEngine::PlayerRank(const std::string& statistic,
                                                                 const std::string& playerId) {
  Parts* p;
  if (auto no = Refuse<PlayerRankResult>(p, false)) return *no;
  return p->boards.Rank(statistic, playerId);
}

BackendOutcome<EmptyResult> SqliteBackendEngine::ImportPlayers(
    const std::vector<ImportedPlayer>& players) {
  Parts* p;
  if (auto no = Refuse<EmptyResult>(p, true)) return *no;
  return p->roster.ImportPlayers(players);
}

}  // namespace ringshot::services
