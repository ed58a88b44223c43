#pragma once
// Accounts and their sign-in methods: sign-in (creating a guest account when asked), device and
// Facebook links, display names and avatar URLs. The session checks happen before these calls;
// each acts for the player it is given.
#include <memory>
#include <string>

#include "services/backend_store.h"
#include "backend/social_token_verifier.h"
#include "services/sqlite_pool.h"

namespace ringshot::services {

class BackendAccounts {
 public:
  BackendAccounts(SqlitePool& pool, std::shared_ptr<SocialTokenVerifier> verifier);

  BackendOutcome<LoginResult> LoginWithDevice(const DeviceLoginRequest& request);
  BackendOutcome<LoginResult> LoginWithFacebook(const FacebookLoginRequest& request);
  BackendOutcome<EmptyResult> LinkDevice(const std::string& me, const LinkDeviceRequest& request);
  BackendOutcome<EmptyResult> UnlinkDevice(const std::string& me, const UnlinkDeviceRequest& request);
  BackendOutcome<LinkFacebookResult> LinkFacebook(const std::string& me,
                                                  const LinkFacebookRequest& request);
  BackendOutcome<AccountInfo> GetAccountInfo(const std::string& me);
  BackendOutcome<PlayerProfile> GetPlayerProfile(const std::string& me);
  BackendOutcome<UpdateDisplayNameResult> UpdateDisplayName(const std::string& me,
                                                            const std::string& displayName);
  BackendOutcome<EmptyResult> UpdateAvatarUrl(const std::string& me, const std::string& url);

 private:
  BackendOutcome<LoginResult> Login(backend::LoginProvider provider, const std::string& externalId,
                                    bool createAccount, const InfoRequest& info);
  std::optional<SocialIdentity> Verify(const std::string& accessToken) const;
  // Sets one column of the player's row; boards show it, so the change counter moves too.
  bool UpdatePlayer(SqliteDb& db, const char* sql, const std::string& me, const std::string& value);

  SqlitePool& m_pool;
  std::shared_ptr<SocialTokenVerifier> m_verifier;
};

}  // namespace ringshot::services
