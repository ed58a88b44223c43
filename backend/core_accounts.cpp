// CoreBackendEngine's accounts: sign-in, links, names and avatars.
#include "backend/account_rules.h"
#include "backend/core_parts.h"

namespace ringshot::backend {
using namespace services;

namespace {
// Reads the profile and the Facebook link through the caller's transaction. ReadPlayer's result is
// not looked at, so a missing player is not an error here, unlike in GetPlayerProfile.
AccountInfo AccountOf(StoreTransaction& tx, const std::string& playerId) {
  PlayerProfile profile;
  tx.ReadPlayer(playerId, profile);
  return AccountInfo{playerId, profile.displayName, profile.avatarUrl,
                     tx.LoginOfPlayer(playerId, LoginProvider::Facebook)};
}

constexpr const char* kTokenRefused = "The Facebook access token was not accepted.";
}  // namespace

// Gives no identity when there is no verifier, when the token is empty, when the verifier refuses
// it, or when the identity comes back without a Facebook id. Callers answer all of these with
// InvalidSocialToken and can then use facebookId as a key without testing it for empty.
std::optional<SocialIdentity> CoreBackendEngine::Verify(const std::string& accessToken) const {
  if (!m_verifier || accessToken.empty()) return std::nullopt;
  auto who = m_verifier->Verify(accessToken);
  if (who && who->facebookId.empty()) return std::nullopt;
  return who;
}

// The shared part of both sign-ins: externalId is the device key or the Facebook id, already
// checked by the caller. It finds or creates the player in a write transaction, then reads
// whatever extra information was asked for. Exceptions from either step become a failed outcome
// through Failure.
BackendOutcome<LoginResult> CoreBackendEngine::Login(Parts& p, LoginProvider provider,
                                                     const std::string& externalId,
                                                     bool createAccount, const InfoRequest& info) {
  try {
    LoginResult result;
    {
      // The lookup and the creation are one write transaction under the sign-in's lock, so two
      // first sign-ins of one device racing each other end in one account.
      auto tx = p.store->Write();
      tx->LockLogin(provider, externalId);
      if (auto existing = tx->FindLogin(provider, externalId)) {
        result.playerId = *existing;
      } else if (!createAccount) {
        return Fail<LoginResult>(
            BackendErrorCode::AccountNotFound,
            "No account is linked to this sign-in; sign in with account creation.");
      } else {
        std::string playerId;
        // AddPlayer returning false leaves playerId empty, so the next round draws another
        // candidate. After eight refusals the sign-in fails instead of looping on.
        for (int attempt = 0; attempt < 8 && playerId.empty(); ++attempt) {
          std::string candidate = m_random(8);
          if (tx->AddPlayer(candidate, NowSeconds())) playerId = candidate;
        }
        if (playerId.empty()) return Fail<LoginResult>(StorageError("no free player id."));
        // Same transaction as AddPlayer, so a new player is not committed without the sign-in that
        // leads to it.
        tx->UpsertLogin(provider, externalId, playerId);
        result.playerId = playerId;
        result.newlyCreated = true;
      }
      tx->Commit();
    }
    // The block above has ended, so the write transaction is committed and gone before this read
    // transaction opens. A failure from here on still fails the call, but a newly created account
    // stays, and the next sign-in finds it.
    if (info.playerProfile || info.accountInfo) {
      auto tx = p.store->Read();
      if (info.playerProfile) {
        PlayerProfile profile;
        tx->ReadPlayer(result.playerId, profile);
        result.profile = profile;
      }
      if (info.accountInfo) result.accountInfo = AccountOf(*tx, result.playerId);
    }
    return Succeed(std::move(result));
  } catch (const std::exception& e) {
    return Fail<LoginResult>(Failure(p, e));
  }
}

BackendOutcome<SignIn> CoreBackendEngine::LoginWithDevice(const DeviceLoginRequest& request) {
  if (auto bad = CheckTitle(request.titleId)) return Fail<SignIn>(*bad);
  Parts* p;
  // Refuse sets p when it lets the call through, so p must not be used before this line has
  // passed.
  if (auto no = Refuse<SignIn>(p, true)) return *no;
  if (auto bad = AccountRules::CheckDeviceId(request.deviceId); !bad.empty()) {
    return InvalidInput<SignIn>(BackendErrorCode::InvalidParams, "deviceId", bad);
  }
  // The id goes through DeviceKey here, in LinkDevice and in UnlinkDevice. The three must keep
  // using the same key, or a linked device would not be found at sign-in.
  return WithSession(*p, Login(*p, LoginProvider::Device, DeviceKey(request.deviceId),
                               request.createAccount, request.info));
}

BackendOutcome<SignIn> CoreBackendEngine::LoginWithFacebook(const FacebookLoginRequest& request) {
  if (auto bad = CheckTitle(request.titleId)) return Fail<SignIn>(*bad);
  Parts* p;
  if (auto no = Refuse<SignIn>(p, true)) return *no;
  // An absent token is reported as a bad parameter naming the field; one that was given but
  // refused gets InvalidSocialToken below.
  if (request.accessToken.empty()) {
    return InvalidInput<SignIn>(BackendErrorCode::InvalidParams, "accessToken",
                                "An access token is required.");
  }
  auto who = Verify(request.accessToken);
  if (!who) return Fail<SignIn>(BackendErrorCode::InvalidSocialToken, kTokenRefused);
  return WithSession(*p, Login(*p, LoginProvider::Facebook, who->facebookId, request.createAccount,
                               request.info));
}

// Each call below: the session's player and the open store, then the work.
#define RINGSHOT_SESSION(T, write) \
  Parts* p;                        \
  std::string me;                  \
  if (auto no = Session<T>(ticket, p, write, me)) return *no

BackendOutcome<EmptyResult> CoreBackendEngine::LinkDevice(const std::string& ticket,
                                                          const LinkDeviceRequest& request) {
  // Returns from the method when the session is refused; past this line p points to the open parts
  // and me holds the player's id.
  RINGSHOT_SESSION(EmptyResult, true);
  if (auto bad = AccountRules::CheckDeviceId(request.deviceId); !bad.empty()) {
    return InvalidInput<EmptyResult>(BackendErrorCode::InvalidParams, "deviceId", bad);
  }
  try {
    auto tx = p->store->Write();
    const std::string key = DeviceKey(request.deviceId);
    // The same lock Login takes for this key, taken before the owner is read, so the decision
    // below does not rest on an owner that a racing sign-in or link is changing.
    tx->LockLogin(LoginProvider::Device, key);
    auto owner = tx->FindLogin(LoginProvider::Device, key);
    // A free device is linked, one already held by this player is left as it is, and one held by
    // another player is refused unless forceLink is set, which moves it over.
    if (owner && *owner != me && !request.forceLink) {
      return Fail<EmptyResult>(BackendErrorCode::LinkedAccountAlreadyClaimed,
                               "This device is already linked to another player.");
    }
    // An empty optional compares unequal to any string, so this one test covers both a free device
    // and one being taken over.
    if (owner != me) tx->UpsertLogin(LoginProvider::Device, key, me);
    tx->Commit();
    return Succeed(EmptyResult{});
  } catch (const std::exception& e) {
    return Fail<EmptyResult>(Failure(*p, e));
  }
}

BackendOutcome<EmptyResult> CoreBackendEngine::UnlinkDevice(const std::string& ticket,
                                                            const UnlinkDeviceRequest& request) {
  RINGSHOT_SESSION(EmptyResult, true);
  try {
    auto tx = p->store->Write();
    // The player's id goes along with the key, and a false answer becomes NotLinked after the
    // commit.
    const bool gone = tx->RemoveLogin(LoginProvider::Device, DeviceKey(request.deviceId), me);
    tx->Commit();
    if (!gone) {
      return Fail<EmptyResult>(BackendErrorCode::NotLinked,
                               "This device is not linked to the player.");
    }
    return Succeed(EmptyResult{});
  } catch (const std::exception& e) {
    return Fail<EmptyResult>(Failure(*p, e));
  }
}

BackendOutcome<LinkFacebookResult> CoreBackendEngine::LinkFacebook(
    const std::string& ticket, const LinkFacebookRequest& request) {
  RINGSHOT_SESSION(LinkFacebookResult, true);
  // Done before the write transaction opens, so the time the verifier takes is not spent holding
  // locks.
  auto who = Verify(request.accessToken);
  if (!who) return Fail<LinkFacebookResult>(BackendErrorCode::InvalidSocialToken, kTokenRefused);
  try {
    auto tx = p->store->Write();
    // The sign-in first, then the player: every link takes its locks in that order.
    tx->LockLogin(LoginProvider::Facebook, who->facebookId);
    // Guards the rule of one Facebook account per player. Two links of different Facebook accounts
    // to one player lock different sign-ins, so without this lock both could pass the
    // LoginOfPlayer check. LinkDevice has no such rule and does not take it.
    tx->LockPlayer(me);
    auto owner = tx->FindLogin(LoginProvider::Facebook, who->facebookId);
    // Repeating a link succeeds and returns without a commit, as nothing was written.
    if (owner && *owner == me) return Succeed(LinkFacebookResult{me});
    if (owner && !request.forceLink) {
      return Fail<LinkFacebookResult>(BackendErrorCode::LinkedAccountAlreadyClaimed,
                                      "This Facebook account is already linked to another player.");
    }
    // forceLink does not get past this check: it can take an account from another player, but not
    // replace the player's own. With A linked, a forced link of B is refused here even after B
    // passed the owner check.
    if (auto mine = tx->LoginOfPlayer(me, LoginProvider::Facebook);
        mine && *mine != who->facebookId) {
      return Fail<LinkFacebookResult>(BackendErrorCode::AccountAlreadyLinked,
                                      "The player already has another Facebook account linked.");
    }
    tx->UpsertLogin(LoginProvider::Facebook, who->facebookId, me);
    tx->Commit();
    return Succeed(LinkFacebookResult{me});
  } catch (const std::exception& e) {
    return Fail<LinkFacebookResult>(Failure(*p, e));
  }
}

BackendOutcome<AccountInfo> CoreBackendEngine::GetAccountInfo(const std::string& ticket) {
  RINGSHOT_SESSION(AccountInfo, false);
  try {
    auto tx = p->store->Read();
    return Succeed(AccountOf(*tx, me));
  } catch (const std::exception& e) {
    return Fail<AccountInfo>(Failure(*p, e));
  }
}

BackendOutcome<PlayerProfile> CoreBackendEngine::GetPlayerProfile(const std::string& ticket) {
  RINGSHOT_SESSION(PlayerProfile, false);
  try {
    auto tx = p->store->Read();
    PlayerProfile profile;
    // Here a session whose player has no row is an error, not an empty profile.
    if (!tx->ReadPlayer(me, profile)) {
      return Fail<PlayerProfile>(BackendErrorCode::AccountNotFound, "The player does not exist.");
    }
    return Succeed(profile);
  } catch (const std::exception& e) {
    return Fail<PlayerProfile>(Failure(*p, e));
  }
}

// Writes one profile field for both update calls. It checks nothing itself, so the value must have
// passed its AccountRules check first.
BackendOutcome<EmptyResult> CoreBackendEngine::UpdatePlayer(Parts& p,
                                                            StoreTransaction::PlayerField field,
                                                            const std::string& me,
                                                            const std::string& value) {
  try {
    auto tx = p.store->Write();
    tx->SetPlayerField(field, me, value);
    // Taken in the same transaction as the field change, so the two are committed together.
    tx->TakeSequence(1);
    tx->Commit();
    return Succeed(EmptyResult{});
  } catch (const std::exception& e) {
    return Fail<EmptyResult>(Failure(p, e));
  }
}

BackendOutcome<UpdateDisplayNameResult> CoreBackendEngine::UpdateDisplayName(
    const std::string& ticket, const std::string& displayName) {
  RINGSHOT_SESSION(UpdateDisplayNameResult, true);
  if (auto bad = AccountRules::CheckDisplayName(displayName); !bad.empty()) {
    return InvalidInput<UpdateDisplayNameResult>(BackendErrorCode::InvalidDisplayName,
                                                 "DisplayName", bad);
  }
  auto stored = UpdatePlayer(*p, StoreTransaction::PlayerField::DisplayName, me, displayName);
  // The outcome types differ, so the error is wrapped again for this call; on success the name is
  // returned as it was sent.
  if (!stored.Ok()) return Fail<UpdateDisplayNameResult>(stored.error);
  return Succeed(UpdateDisplayNameResult{displayName});
}

BackendOutcome<EmptyResult> CoreBackendEngine::UpdateAvatarUrl(const std::string& ticket,
                                                               const std::string& url) {
  RINGSHOT_SESSION(EmptyResult, true);
  if (auto bad = AccountRules::CheckAvatarUrl(url); !bad.empty()) {
    return InvalidInput<EmptyResult>(BackendErrorCode::InvalidAvatarUrl, "ImageUrl", bad);
  }
  return UpdatePlayer(*p, StoreTransaction::PlayerField::AvatarUrl, me, url);
}

#undef RINGSHOT_SESSION

}  // namespace ringshot::backend
