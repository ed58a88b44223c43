#include "server/pg/pg_backend_engine.h"

#include <future>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "platform/random_hex.h"
#include "server/pg/pg_backend_parts.h"
#include "server/pg/pg_backend_store.h"
#include "server/pg/pg_change_feed.h"
#include "server/pg/pg_schema.h"
#include "server/pg/pg_sessions.h"
#include "server/pg/pg_statistic_writer.h"
#include "services/account_rules.h"

namespace ringshot::server::pg {
using namespace services;
using services::backend::DeviceKey;
using services::backend::Fail;
using services::backend::LoginProvider;
using services::backend::NotSignedIn;
using services::backend::ProviderKey;
using services::backend::Succeed;
using store::StorageFailure;

PgBackendEngine::PgBackendEngine(std::string url, BackendConfig config,
                                 std::shared_ptr<SocialTokenVerifier> verifier,
                                 std::shared_ptr<SocialGraph> graph)
    : m_url(std::move(url)),
      m_config(std::move(config)),
      m_verifier(std::move(verifier)),
      m_graph(std::move(graph)) {
  Open();
}

PgBackendEngine::~PgBackendEngine() = default;

bool PgBackendEngine::Ok() { return Open() != nullptr; }

std::string PgBackendEngine::OpenError() {
  if (Open()) return {};
  std::lock_guard lock(m_openMutex);
  return m_openError;
}

PgBackendEngine::Parts* PgBackendEngine::Open() {
  if (Parts* parts = m_parts.load(std::memory_order_acquire)) return parts;
  std::lock_guard lock(m_openMutex);
  if (Parts* parts = m_parts.load(std::memory_order_acquire)) return parts;
  std::string error;
  if (auto parts = TryOpen(error)) {
    m_owned = std::move(parts);
    m_openError.clear();
    m_parts.store(m_owned.get(), std::memory_order_release);
    return m_owned.get();
  }
  m_openError = error;
  return nullptr;
}

std::unique_ptr<PgBackendEngine::Parts> PgBackendEngine::TryOpen(std::string& error) {
  auto parts = std::make_unique<Parts>(m_url, m_config);
  try {
    auto db = parts->pool.Acquire();
    if (!m_config.readOnly) EnsureSchema(*db, kBackendSchema);
    std::vector<StatisticConfig> recorded;
    {
      pqxx::read_transaction tx(*db);
      for (const auto& row :
           tx.exec("SELECT name, descending FROM statistic_orders ORDER BY name")) {
        recorded.push_back({row[0].as<std::string>(),
                            row[1].as<bool>() ? SortOrder::Descending : SortOrder::Ascending});
      }
    }
    if (m_config.readOnly) {
      for (const auto& s : recorded) parts->catalog.Add(s.name, s.order);
    } else {
      bool changed = false;
      for (const auto& s : m_config.statistics) {
        bool same = false;
        for (const auto& r : recorded) same = same || (r.name == s.name && r.order == s.order);
        changed = changed || !same;
      }
      if (changed) {
        // A statistic whose configured order changed gets its rank keys rebuilt once.
        pqxx::work tx(*db);
        LockName(tx, "statistic orders");
        for (const auto& s : m_config.statistics) {
          const bool descending = s.order == SortOrder::Descending;
          tx.exec_params(
              "UPDATE statistics SET rank_key = CASE WHEN $2 THEN "
              "-value ELSE value END "
              "WHERE name = $1 AND rank_key <> CASE WHEN $2 THEN "
              "-value ELSE value END",
              s.name, descending);
          tx.exec_params(
              "INSERT INTO statistic_orders (name, descending) VALUES ($1, $2) "
              "ON CONFLICT (name) DO UPDATE SET descending = "
              "excluded.descending",
              s.name, descending);
        }
        store::Announce(tx, store::TakeSequence(tx, 1) + 1);
        tx.commit();
      }
    }
  } catch (const std::exception& e) {
    error = "cannot open the backend store: " + Describe(e);
    return nullptr;
  }
  PgSessions& sessions = parts->sessions;
  parts->feed = std::make_unique<PgChangeFeed>(
      parts->pool.Url(), parts->pool, parts->catalog,
      PgChangeFeed::SessionHooks{[&sessions](const std::string& d) { sessions.Forget(d); },
                                 [&sessions] { sessions.ForgetAll(); }});
  if (!parts->feed->Start(&error)) return nullptr;
  parts->writer = std::make_unique<PgStatisticWriter>(parts->pool, parts->catalog, *parts->feed);
  return parts;
}

std::optional<BackendError> PgBackendEngine::CheckTitle(const std::string& titleId) const {
  if (titleId.empty()) {
    return BackendError{BackendErrorCode::InvalidTitleId, "A title id is required.", {}};
  }
  if (!m_config.titleId.empty() && titleId != m_config.titleId) {
    return BackendError{BackendErrorCode::InvalidTitleId,
                        "The title id is not known here.",
                        {{"titleId", {"unknown title"}}}};
  }
  return std::nullopt;
}

BackendOutcome<SignIn> PgBackendEngine::WithSession(Parts& parts,
                                                    BackendOutcome<LoginResult> login) {
  if (!login.Ok()) return Fail<SignIn>(login.error);
  SignIn signIn{std::move(*login.result), {}};
  std::string error;
  auto ticket = parts.sessions.Open(signIn.result.playerId, &error);
  if (!ticket) return Fail<SignIn>(BackendErrorCode::ServiceUnavailable, error);
  signIn.sessionTicket = std::move(*ticket);
  return Succeed(std::move(signIn));
}

// ---- accounts

std::optional<SocialIdentity> PgBackendEngine::Verify(const std::string& accessToken) const {
  if (!m_verifier || accessToken.empty()) return std::nullopt;
  auto who = m_verifier->Verify(accessToken);
  if (who && who->facebookId.empty()) return std::nullopt;
  return who;
}

BackendOutcome<LoginResult> PgBackendEngine::Login(Parts& p, LoginProvider provider,
                                                   const std::string& externalId,
                                                   bool createAccount, const InfoRequest& info) {
  try {
    auto db = p.pool.Acquire();
    LoginResult result;
    {
      // The lookup and the creation are one transaction under the sign-in's lock, so two first
      // sign-ins of one device racing each other end in one account.
      pqxx::work tx(*db);
      store::LockLogin(tx, provider, externalId);
      if (auto existing = store::FindLogin(tx, provider, externalId)) {
        result.playerId = *existing;
      } else if (!createAccount) {
        return Fail<LoginResult>(BackendErrorCode::AccountNotFound,
                                 "No account is linked to this sign-in; sign "
                                 "in with account creation.");
      } else {
        std::string playerId;
        for (int attempt = 0; attempt < 8 && playerId.empty(); ++attempt) {
          std::string candidate = platform::RandomHex(8, platform::HexDigits::Upper);
          auto made = tx.exec_params(
              "INSERT INTO players (player_id, created_at) VALUES ($1, $2) "
              "ON CONFLICT DO NOTHING",
              candidate, services::backend::NowSeconds());
          if (made.affected_rows() == 1) playerId = candidate;
        }
        if (playerId.empty()) {
          return Fail<LoginResult>(BackendErrorCode::ServiceUnavailable,
                                   "The backend storage failed: no free player id.");
        }
        store::UpsertLogin(tx, provider, externalId, playerId);
        result.playerId = playerId;
        result.newlyCreated = true;
      }
      tx.commit();
    }
    if (info.playerProfile || info.accountInfo) {
      pqxx::read_transaction tx(*db);
      if (info.playerProfile) {
        PlayerProfile profile;
        store::ReadPlayer(tx, result.playerId, profile);
        result.profile = profile;
      }
      if (info.accountInfo) result.accountInfo = store::AccountOf(tx, result.playerId);
    }
    return Succeed(std::move(result));
  } catch (const std::exception& e) {
    return StorageFailure<LoginResult>(e);
  }
}

BackendOutcome<SignIn> PgBackendEngine::LoginWithDevice(const DeviceLoginRequest& request) {
  if (auto bad = CheckTitle(request.titleId)) return Fail<SignIn>(*bad);
  Parts* p;
  if (auto no = Refuse<SignIn>(p, true)) return *no;
  if (auto bad = AccountRules::CheckDeviceId(request.deviceId); !bad.empty()) {
    return Fail<SignIn>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                        {{"deviceId", {bad}}});
  }
  return WithSession(*p, Login(*p, LoginProvider::Device, DeviceKey(request.deviceId),
                               request.createAccount, request.info));
}

BackendOutcome<SignIn> PgBackendEngine::LoginWithFacebook(const FacebookLoginRequest& request) {
  if (auto bad = CheckTitle(request.titleId)) return Fail<SignIn>(*bad);
  Parts* p;
  if (auto no = Refuse<SignIn>(p, true)) return *no;
  if (request.accessToken.empty()) {
    return Fail<SignIn>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                        {{"accessToken", {"An access token is required."}}});
  }
  auto who = Verify(request.accessToken);
  if (!who) {
    return Fail<SignIn>(BackendErrorCode::InvalidSocialToken,
                        "The Facebook access token was not accepted.");
  }
  return WithSession(
      *p, Login(*p, LoginProvider::Facebook, who->facebookId, request.createAccount, request.info));
}

#define RINGSHOT_PG_SESSION(T, write) \
  Parts* p;                           \
  std::string me;                     \
  if (auto no = Session<T>(ticket, p, write, me)) return *no

BackendOutcome<EmptyResult> PgBackendEngine::LinkDevice(const std::string& ticket,
                                                        const LinkDeviceRequest& request) {
  RINGSHOT_PG_SESSION(EmptyResult, true);
  if (auto bad = AccountRules::CheckDeviceId(request.deviceId); !bad.empty()) {
    return Fail<EmptyResult>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                             {{"deviceId", {bad}}});
  }
  try {
    auto db = p->pool.Acquire();
    pqxx::work tx(*db);
    const std::string key = DeviceKey(request.deviceId);
    store::LockLogin(tx, LoginProvider::Device, key);
    auto owner = store::FindLogin(tx, LoginProvider::Device, key);
    if (owner && *owner != me && !request.forceLink) {
      return Fail<EmptyResult>(BackendErrorCode::LinkedAccountAlreadyClaimed,
                               "This device is already linked to another player.");
    }
    if (owner != me) store::UpsertLogin(tx, LoginProvider::Device, key, me);
    tx.commit();
    return Succeed(EmptyResult{});
  } catch (const std::exception& e) {
    return StorageFailure<EmptyResult>(e);
  }
}

BackendOutcome<EmptyResult> PgBackendEngine::UnlinkDevice(const std::string& ticket,
                                                          const UnlinkDeviceRequest& request) {
  RINGSHOT_PG_SESSION(EmptyResult, true);
  try {
    auto db = p->pool.Acquire();
    pqxx::work tx(*db);
    auto gone = tx.exec_params(
        "DELETE FROM logins WHERE kind = $1 AND "
        "external_id = $2 AND player_id = $3",
        ProviderKey(LoginProvider::Device), DeviceKey(request.deviceId), me);
    tx.commit();
    if (gone.affected_rows() == 0) {
      return Fail<EmptyResult>(BackendErrorCode::NotLinked,
                               "This device is not linked to the player.");
    }
    return Succeed(EmptyResult{});
  } catch (const std::exception& e) {
    return StorageFailure<EmptyResult>(e);
  }
}

BackendOutcome<LinkFacebookResult> PgBackendEngine::LinkFacebook(
    const std::string& ticket, const LinkFacebookRequest& request) {
  RINGSHOT_PG_SESSION(LinkFacebookResult, true);
  auto who = Verify(request.accessToken);
  if (!who) {
    return Fail<LinkFacebookResult>(BackendErrorCode::InvalidSocialToken,
                                    "The Facebook access token was not accepted.");
  }
  try {
    auto db = p->pool.Acquire();
    pqxx::work tx(*db);
    // The sign-in first, then the player: every link takes its locks in that order.
    store::LockLogin(tx, LoginProvider::Facebook, who->facebookId);
    LockName(tx, "player\n" + me);
    auto owner = store::FindLogin(tx, LoginProvider::Facebook, who->facebookId);
    if (owner && *owner == me) return Succeed(LinkFacebookResult{me});
    if (owner && !request.forceLink) {
      return Fail<LinkFacebookResult>(BackendErrorCode::LinkedAccountAlreadyClaimed,
                                      "This Facebook account is already linked to another player.");
    }
    if (auto mine = store::LoginOfPlayer(tx, me, LoginProvider::Facebook);
        mine && *mine != who->facebookId) {
      return Fail<LinkFacebookResult>(BackendErrorCode::AccountAlreadyLinked,
                                      "The player already has another Facebook account linked.");
    }
    store::UpsertLogin(tx, LoginProvider::Facebook, who->facebookId, me);
    tx.commit();
    return Succeed(LinkFacebookResult{me});
  } catch (const std::exception& e) {
    return StorageFailure<LinkFacebookResult>(e);
  }
}

BackendOutcome<AccountInfo> PgBackendEngine::GetAccountInfo(const std::string& ticket) {
  RINGSHOT_PG_SESSION(AccountInfo, false);
  try {
    auto db = p->pool.Acquire();
    pqxx::read_transaction tx(*db);
    return Succeed(store::AccountOf(tx, me));
  } catch (const std::exception& e) {
    return StorageFailure<AccountInfo>(e);
  }
}

BackendOutcome<PlayerProfile> PgBackendEngine::GetPlayerProfile(const std::string& ticket) {
  RINGSHOT_PG_SESSION(PlayerProfile, false);
  try {
    auto db = p->pool.Acquire();
    pqxx::read_transaction tx(*db);
    PlayerProfile profile;
    if (!store::ReadPlayer(tx, me, profile)) {
      return Fail<PlayerProfile>(BackendErrorCode::AccountNotFound, "The player does not exist.");
    }
    return Succeed(profile);
  } catch (const std::exception& e) {
    return StorageFailure<PlayerProfile>(e);
  }
}

// Sets one column of the player's row; boards show it, so the change counter moves too.
BackendOutcome<EmptyResult> PgBackendEngine::UpdatePlayer(Parts& p, const char* sql,
                                                          const std::string& me,
                                                          const std::string& value) {
  try {
    auto db = p.pool.Acquire();
    pqxx::work tx(*db);
    tx.exec_params(sql, me, value);
    const std::int64_t counter = store::TakeSequence(tx, 1) + 1;
    store::Announce(tx, counter);
    tx.commit();
    p.feed->Committed(counter);
    return Succeed(EmptyResult{});
  } catch (const std::exception& e) {
    return StorageFailure<EmptyResult>(e);
  }
}

BackendOutcome<UpdateDisplayNameResult> PgBackendEngine::UpdateDisplayName(
    const std::string& ticket, const std::string& displayName) {
  RINGSHOT_PG_SESSION(UpdateDisplayNameResult, true);
  if (auto bad = AccountRules::CheckDisplayName(displayName); !bad.empty()) {
    return Fail<UpdateDisplayNameResult>(BackendErrorCode::InvalidDisplayName,
                                         "Invalid input parameters", {{"DisplayName", {bad}}});
  }
  auto stored = UpdatePlayer(*p, "UPDATE players SET display_name = $2 WHERE player_id = $1", me,
                             displayName);
  if (!stored.Ok()) return Fail<UpdateDisplayNameResult>(stored.error);
  return Succeed(UpdateDisplayNameResult{displayName});
}

BackendOutcome<EmptyResult> PgBackendEngine::UpdateAvatarUrl(const std::string& ticket,
                                                             const std::string& url) {
  RINGSHOT_PG_SESSION(EmptyResult, true);
  if (auto bad = AccountRules::CheckAvatarUrl(url); !bad.empty()) {
    return Fail<EmptyResult>(BackendErrorCode::InvalidAvatarUrl, "Invalid input parameters",
                             {{"ImageUrl", {bad}}});
  }
  return UpdatePlayer(*p, "UPDATE players SET avatar_url = $2 WHERE player_id = $1", me, url);
}

// ---- statistics

void PgBackendEngine::SubmitPlayerStatistics(const std::string& ticket,
                                             std::vector<StatisticUpdate> updates,
                                             StatisticsDone done) {
  auto refuse = [&](BackendOutcome<EmptyResult> why) {
    if (done) done(why);
  };
  Parts* p;
  std::string me;
  if (auto no = Session<EmptyResult>(ticket, p, true, me)) return refuse(*no);
  if (updates.empty()) {
    return refuse(Fail<EmptyResult>(BackendErrorCode::InvalidParams, "No statistic to update."));
  }
  for (const auto& u : updates) {
    if (auto bad = p->catalog.Check(u.statisticName)) return refuse(Fail<EmptyResult>(*bad));
  }
  p->writer->Submit(std::move(me), std::move(updates), std::move(done));
}

BackendOutcome<EmptyResult> PgBackendEngine::UpdatePlayerStatistics(
    const std::string& ticket, const std::vector<StatisticUpdate>& updates) {
  std::promise<BackendOutcome<EmptyResult>> stored;
  auto answer = stored.get_future();
  SubmitPlayerStatistics(ticket, updates,
                         [&stored](const BackendOutcome<EmptyResult>& o) { stored.set_value(o); });
  return answer.get();
}

std::optional<std::string> PgBackendEngine::SessionPlayer(const std::string& ticket) {
  Parts* p = Open();
  if (!p) return std::nullopt;
  return p->sessions.PlayerOf(ticket).playerId;
}

void PgBackendEngine::EndSession(const std::string& ticket) {
  if (Parts* p = Open()) p->sessions.End(ticket);
}

std::size_t PgBackendEngine::LiveSessions() const {
  Parts* p = m_parts.load(std::memory_order_acquire);
  return p ? p->sessions.Live() : 0;
}

std::int64_t PgBackendEngine::BoardsVersion() {
  Parts* p = m_parts.load(std::memory_order_acquire);
  return p ? p->feed->Version() : -1;
}

#undef RINGSHOT_PG_SESSION

}  // namespace ringshot::server::pg
