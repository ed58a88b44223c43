/*
 * Signs players in and manages their links by mapping an external sign-in, a device key or a
 * Facebook id, to a player id. The two sign-in calls check their input, reduce it to a provider
 * and an external id, and share Login for the rest. Calls that change data take the pool's writer,
 * and where a write depends on who owns a sign-in, the lookup and the write share one transaction;
 * plain reads take an ordinary connection. Profile changes go through UpdatePlayer, which ties
 * them to the change counter.
 */
#include "services/backend_accounts.h"

#include "platform/random_hex.h"
#include "services/account_rules.h"

namespace ringshot::services {
using backend::DeviceKey;
using backend::Fail;
using backend::LoginProvider;
using backend::StorageFailure;
using backend::Succeed;

BackendAccounts::BackendAccounts(SqlitePool& pool, std::shared_ptr<SocialTokenVerifier> verifier)
    : m_pool(pool), m_verifier(std::move(verifier)) {}

// Gives nothing when there is no verifier, no token, a refused token or an identity without an id;
// both Facebook calls turn that into InvalidSocialToken.
std::optional<SocialIdentity> BackendAccounts::Verify(const std::string& accessToken) const {
  if (!m_verifier || accessToken.empty()) return std::nullopt;
  auto who = m_verifier->Verify(accessToken);
  // The id becomes the login's external id, so accepting an empty one would put everybody verified
  // that way into one account.
  if (who && who->facebookId.empty()) return std::nullopt;
  return who;
}

// Signs in the owner of the external id, or makes a player for it when createAccount is set. For a
// known sign-in createAccount makes no difference, and newlyCreated is left alone.
BackendOutcome<LoginResult> BackendAccounts::Login(LoginProvider provider,
                                                   const std::string& externalId,
                                                   bool createAccount, const InfoRequest& info) {
  auto db = m_pool.AcquireWriter();
  LoginResult result;
  {
    // The lookup and the creation are one write transaction, so two first sign-ins of one
    // device racing each other end in one account.
    SqliteDb::Transaction tx(*db);
    if (!tx.Ok()) return StorageFailure<LoginResult>(*db);
    bool failed = false;
    auto existing = backend::FindLogin(*db, provider, externalId, &failed);
    if (failed) return StorageFailure<LoginResult>(*db);
    if (existing) {
      result.playerId = *existing;
    } else if (!createAccount) {
      return Fail<LoginResult>(BackendErrorCode::AccountNotFound,
                               "No account is linked to this sign-in; sign in with account creation.");
    } else {
      std::string playerId;
      // A candidate id that is already taken is ignored by the insert, leaves Changes() at 0 and
      // uses up one of the eight attempts. If the first two candidates are taken and the third is
      // free, the third becomes playerId and ends the loop. A statement that fails outright gives
      // up at once instead of trying another id.
      for (int attempt = 0; attempt < 8 && playerId.empty(); ++attempt) {
        std::string candidate = platform::RandomHex(8, platform::HexDigits::Upper);
        auto& insert = db->Cached("INSERT OR IGNORE INTO players (player_id, created_at) "
                                  "VALUES (?1, ?2)");
        insert.Bind(1, candidate).Bind(2, backend::NowSeconds());
        if (!insert.Run()) return StorageFailure<LoginResult>(*db);
        if (db->Changes() == 1) playerId = candidate;
      }
      if (playerId.empty()) return StorageFailure<LoginResult>(*db);
      // The login is written in the same transaction as the player's row, so a failure here
      // commits neither and leaves no player without a way to sign in.
      if (!backend::UpsertLogin(*db, provider, externalId, playerId)) {
        return StorageFailure<LoginResult>(*db);
      }
      result.playerId = playerId;
      result.newlyCreated = true;
    }
    if (!tx.Commit()) return StorageFailure<LoginResult>(*db);
  }
  // Both extras are read only when asked for, after the transaction's scope has ended, so they see
  // the account just committed.
  if (info.playerProfile) {
    PlayerProfile profile;
    backend::ReadPlayer(*db, result.playerId, profile);
    result.profile = profile;
  }
  if (info.accountInfo) result.accountInfo = backend::AccountOf(*db, result.playerId);
  return Succeed(std::move(result));
}

BackendOutcome<LoginResult> BackendAccounts::LoginWithDevice(const DeviceLoginRequest& request) {
  // An empty text from the check means the id is acceptable; any other text is the message
  // returned under the field's name.
  if (auto bad = AccountRules::CheckDeviceId(request.deviceId); !bad.empty()) {
    return Fail<LoginResult>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                             {{"deviceId", {bad}}});
  }
  // Login, linking and unlinking must all pass the id through DeviceKey, or a link stored by one
  // would not be found by the others.
  return Login(LoginProvider::Device, DeviceKey(request.deviceId), request.createAccount,
               request.info);
}

BackendOutcome<LoginResult> BackendAccounts::LoginWithFacebook(const FacebookLoginRequest& request) {
  // A missing token is answered as a bad parameter here, before Verify would make it look like a
  // refused one.
  if (request.accessToken.empty()) {
    return Fail<LoginResult>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                             {{"accessToken", {"An access token is required."}}});
  }
  auto who = Verify(request.accessToken);
  if (!who) {
    return Fail<LoginResult>(BackendErrorCode::InvalidSocialToken,
                             "The Facebook access token was not accepted.");
  }
  return Login(LoginProvider::Facebook, who->facebookId, request.createAccount, request.info);
}

BackendOutcome<EmptyResult> BackendAccounts::LinkDevice(const std::string& me,
                                                        const LinkDeviceRequest& request) {
  if (auto bad = AccountRules::CheckDeviceId(request.deviceId); !bad.empty()) {
    return Fail<EmptyResult>(BackendErrorCode::InvalidParams, "Invalid input parameters",
                             {{"deviceId", {bad}}});
  }
  auto db = m_pool.AcquireWriter();
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return StorageFailure<EmptyResult>(*db);
  const std::string key = DeviceKey(request.deviceId);
  bool failed = false;
  auto owner = backend::FindLogin(*db, LoginProvider::Device, key, &failed);
  if (failed) return StorageFailure<EmptyResult>(*db);
  // If P2 owns the device and P1 calls, the call is refused without forceLink; with it, the link
  // moves to P1.
  if (owner && *owner != me && !request.forceLink) {
    return Fail<EmptyResult>(BackendErrorCode::LinkedAccountAlreadyClaimed,
                             "This device is already linked to another player.");
  }
  // An empty owner compares unequal to me, so an unclaimed device and one being taken over are
  // both written. A device that is already mine skips the write and still succeeds.
  if (owner != me && !backend::UpsertLogin(*db, LoginProvider::Device, key, me)) {
    return StorageFailure<EmptyResult>(*db);
  }
  if (!tx.Commit()) return StorageFailure<EmptyResult>(*db);
  return Succeed(EmptyResult{});
}

BackendOutcome<EmptyResult> BackendAccounts::UnlinkDevice(const std::string& me,
                                                          const UnlinkDeviceRequest& request) {
  auto db = m_pool.AcquireWriter();
  // Matching the player as well as the device keeps one player from removing another's link; such
  // a link counts as no match and gives NotLinked. The single statement needs no explicit
  // transaction.
  auto& unlink = db->Cached("DELETE FROM logins WHERE kind = ?1 AND external_id = ?2 AND "
                            "player_id = ?3");
  unlink.Bind(1, backend::ProviderKey(LoginProvider::Device))
      .Bind(2, DeviceKey(request.deviceId))
      .Bind(3, me);
  if (!unlink.Run()) return StorageFailure<EmptyResult>(*db);
  if (db->Changes() == 0) {
    return Fail<EmptyResult>(BackendErrorCode::NotLinked, "This device is not linked to the player.");
  }
  return Succeed(EmptyResult{});
}

BackendOutcome<LinkFacebookResult> BackendAccounts::LinkFacebook(const std::string& me,
                                                                 const LinkFacebookRequest& request) {
  // The token is verified before the writer is taken, so other writers do not wait while the
  // verifier runs.
  auto who = Verify(request.accessToken);
  if (!who) {
    return Fail<LinkFacebookResult>(BackendErrorCode::InvalidSocialToken,
                                    "The Facebook access token was not accepted.");
  }
  auto db = m_pool.AcquireWriter();
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return StorageFailure<LinkFacebookResult>(*db);
  bool failed = false;
  auto owner = backend::FindLogin(*db, LoginProvider::Facebook, who->facebookId, &failed);
  if (failed) return StorageFailure<LinkFacebookResult>(*db);
  // Linking the same account again succeeds without a write, so a repeated request does no harm.
  if (owner && *owner == me) return Succeed(LinkFacebookResult{me});
  if (owner && !request.forceLink) {
    return Fail<LinkFacebookResult>(BackendErrorCode::LinkedAccountAlreadyClaimed,
                                    "This Facebook account is already linked to another player.");
  }
  // forceLink can take a Facebook account from another player but does not replace the one this
  // player already has: with F1 linked, a request for F2 is refused either way.
  if (auto mine = backend::LoginOfPlayer(*db, me, LoginProvider::Facebook);
      mine && *mine != who->facebookId) {
    return Fail<LinkFacebookResult>(BackendErrorCode::AccountAlreadyLinked,
                                    "The player already has another Facebook account linked.");
  }
  if (!backend::UpsertLogin(*db, LoginProvider::Facebook, who->facebookId, me) || !tx.Commit()) {
    return StorageFailure<LinkFacebookResult>(*db);
  }
  return Succeed(LinkFacebookResult{me});
}

BackendOutcome<AccountInfo> BackendAccounts::GetAccountInfo(const std::string& me) {
  auto db = m_pool.Acquire();
  return Succeed(backend::AccountOf(*db, me));
}

BackendOutcome<PlayerProfile> BackendAccounts::GetPlayerProfile(const std::string& me) {
  auto db = m_pool.Acquire();
  PlayerProfile profile;
  if (!backend::ReadPlayer(*db, me, profile)) {
    return Fail<PlayerProfile>(BackendErrorCode::AccountNotFound, "The player does not exist.");
  }
  return Succeed(profile);
}

// Runs an UPDATE that takes the player id as ?1 and the new value as ?2. The change and the
// counter step commit together: BackendLeaderboards serves kept pages while the counter stands
// still, so a new name stored without moving it would not show there.
bool BackendAccounts::UpdatePlayer(SqliteDb& db, const char* sql, const std::string& me,
                                   const std::string& value) {
  SqliteDb::Transaction tx(db);
  if (!tx.Ok()) return false;
  auto& update = db.Cached(sql);
  update.Bind(1, me).Bind(2, value);
  return update.Run() && backend::TakeSequence(db, 1) && tx.Commit();
}

BackendOutcome<UpdateDisplayNameResult> BackendAccounts::UpdateDisplayName(
    const std::string& me, const std::string& displayName) {
  if (auto bad = AccountRules::CheckDisplayName(displayName); !bad.empty()) {
    return Fail<UpdateDisplayNameResult>(BackendErrorCode::InvalidDisplayName,
                                         "Invalid input parameters", {{"DisplayName", {bad}}});
  }
  auto db = m_pool.AcquireWriter();
  if (!UpdatePlayer(*db, "UPDATE players SET display_name = ?2 WHERE player_id = ?1", me,
                    displayName)) {
    return StorageFailure<UpdateDisplayNameResult>(*db);
  }
  // The answer is read back from the row, so it carries the name as stored; a missing one becomes
  // an empty text.
  PlayerProfile stored;
  backend::ReadPlayer(*db, me, stored);
  return Succeed(UpdateDisplayNameResult{stored.displayName.value_or("")});
}

BackendOutcome<EmptyResult> BackendAccounts::UpdateAvatarUrl(const std::string& me,
                                                             const std::string& url) {
  if (auto bad = AccountRules::CheckAvatarUrl(url); !bad.empty()) {
    return Fail<EmptyResult>(BackendErrorCode::InvalidAvatarUrl, "Invalid input parameters",
                             {{"ImageUrl", {bad}}});
  }
  auto db = m_pool.AcquireWriter();
  if (!UpdatePlayer(*db, "UPDATE players SET avatar_url = ?2 WHERE player_id = ?1", me, url)) {
    return StorageFailure<EmptyResult>(*db);
  }
  return Succeed(EmptyResult{});
}

}  // namespace ringshot::services
