#pragma once
// The auth service's rules, written once over the store seam (backend/auth_store.h): anonymous
// users with fresh ids, profile checks, Facebook links (the token checked by the verifier before
// the store is touched; one account per credential, one credential per provider and user) and
// every error text. The store forms (backend/sqlite/, server/pg/) only store.
#include <memory>
#include <optional>
#include <string>

#include "backend/auth_engine.h"
#include "backend/auth_store.h"
#include "backend/backend_sessions.h"
#include "backend/social_token_verifier.h"

namespace ringshot::backend {

class CoreAuthEngine : public AuthEngine {
 public:
  // `random` makes the fresh users' ids.
  CoreAuthEngine(std::unique_ptr<AuthStore> store, std::shared_ptr<SocialTokenVerifier> verifier,
                 RandomHex random);

  bool Ok() const override { return m_store->OpenError().empty(); }
  const std::string& OpenError() const override { return m_store->OpenError(); }

  AuthOutcome<AuthUser> CreateAnonymous() override;
  AuthOutcome<AuthUser> Find(const std::string& userId) override;
  AuthOutcome<AuthUser> UpdateProfile(const std::string& userId,
                                      const UserProfile& profile) override;
  AuthOutcome<AuthUser> Link(const std::string& userId, const AuthCredential& credential) override;

  std::optional<std::string> SignedIn() override;
  bool SetSignedIn(const std::optional<std::string>& userId) override;

 private:
  std::unique_ptr<AuthStore> m_store;
  std::shared_ptr<SocialTokenVerifier> m_verifier;
  RandomHex m_random;
};

}  // namespace ringshot::backend
