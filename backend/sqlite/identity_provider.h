#pragma once
// The local identity provider: the social accounts of this installation (a name the player picks
// or types, kept with a stable user id), the access tokens it issues for them, their generated
// pictures and the links they share. Its tables live in an IdentityStore (the backend's SQLite
// file, or a shared world's PostgreSQL database), and the game backend checks its tokens through
// SocialTokenVerifier.
//
// Tokens are "rsid1.<user id>.<expiry>.<nonce>.<signature>": HMAC-SHA256 over the rest with a
// key made for this installation on first use and kept in the same store. A token is refused once
// expired, when any part was changed, or when its account is gone. Neither the key nor a token
// is ever logged.
//
// Each account has a password, kept only as an Argon2id hash (libsodium's crypto_pwhash_str)
// and checked at every sign-in. Failed sign-ins are limited per account name and per client
// address; an account from before passwords (no hash) takes the password of its next sign-in.
//
// Synchronous and safe from any thread (one connection, taken in turn; the hashing runs
// outside it).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/attempt_limiter.h"
#include "backend/identity_store.h"
#include "backend/social_token_verifier.h"
#include "platform/social/social_identity_service.h"

namespace ringshot::services {

struct IdentityProviderOptions {
  std::chrono::seconds tokenLifetime = std::chrono::hours(2);
  // Seconds since the epoch; tests move it.
  std::function<std::int64_t()> now;
  // Where an account's picture is served: base + "<user id>?width=W&height=H".
  std::string pictureBaseUrl = "ringshot-identity://picture/";
  // The Argon2id cost; 0 means libsodium's interactive limits (about 64 MiB of memory).
  unsigned long long hashOps = 0;
  std::size_t hashMemory = 0;
  // Failed sign-ins allowed inside the window, per name and per client address.
  int failuresPerName = 5;
  int failuresPerAddress = 30;
  std::chrono::seconds failureWindow = std::chrono::minutes(15);
};

class IdentityProvider : public SocialTokenVerifier, public SocialGraph {
 public:
  // On the SQLite file at `path`.
  explicit IdentityProvider(std::string path, IdentityProviderOptions options = {});
  IdentityProvider(std::unique_ptr<ringshot::backend::IdentityStore> store,
                   IdentityProviderOptions options);
  ~IdentityProvider() override;

  bool Ok() const { return m_store != nullptr && m_store->Ok() && !m_secret.empty(); }
  const std::string& OpenError() const { return m_openError; }

  // Words the player sees for a wrong password on a name that exists.
  static constexpr const char* kWrongPassword = "That name is taken, or the password is wrong.";

  // The account called `name` (blanks around it trimmed, letters compared without case) if
  // `password` is its own, or a new account with that password, with a fresh token.
  // `clientAddress` (empty: none) counts failed tries per address.
  platform::SocialSignIn SignIn(const std::string& name, const std::string& password,
                                const std::string& clientAddress = {});
  std::vector<std::string> AccountNames();
  platform::SocialProfileAnswer Profile(const std::string& accessToken, const std::string& userId);
  platform::SocialPictureAnswer Picture(const std::string& accessToken, const std::string& userId,
                                        int width, int height, bool withBytes);
  // The picture behind a picture address, without a token (it is public, as the address is).
  std::optional<std::string> PicturePng(const std::string& userId, int width, int height);
  platform::SocialShareAnswer Share(const std::string& accessToken,
                                    const platform::ShareLinkRequest& link);

  // SocialTokenVerifier: the account a valid token belongs to (facebookId = the user id).
  std::optional<SocialIdentity> Verify(const std::string& accessToken) override;
  // SocialGraph: the local provider keeps no friendships.
  std::vector<std::string> FriendsOf(const std::string& userId) override;

  // The whole token for `userId` expiring at `expiresAt`; for tests of refusals.
  std::string IssueToken(const std::string& userId, std::int64_t expiresAt);

 private:
  void Start();
  std::int64_t Now() const;
  std::optional<SocialIdentity> VerifyToken(const std::string& accessToken);
  std::string HashPassword(const std::string& password) const;

  IdentityProviderOptions m_options;
  std::unique_ptr<ringshot::backend::IdentityStore> m_store;
  std::string m_openError;
  std::string m_secret;
  std::unique_ptr<ringshot::backend::AttemptLimiter> m_nameFailures;
  std::unique_ptr<ringshot::backend::AttemptLimiter> m_addressFailures;
};

}  // namespace ringshot::services
