/*
 * Keeps user records and their links to a sign-in provider in an AuthStore, and remembers who is
 * signed in. The user operations test Ok() before touching the store, work in one transaction, and
 * return either a user or an error text, with store exceptions turned into text by Explain. The
 * changing ones read the user back through FindIn before they commit, so the caller gets the state
 * just written. An early return leaves without a commit.
 */
#include "backend/core_auth_engine.h"

#include "backend/backend_store.h"

namespace ringshot::backend {
namespace {

constexpr const char* kNoUser = "There is no user record corresponding to this identifier.";
constexpr const char* kBadCredential = "The supplied auth credential is malformed or has expired.";
constexpr const char* kTaken =
    "This credential is already associated with a different user account.";
constexpr const char* kAlreadyLinked = "User has already been linked to the given provider.";

// The unsigned char matters: where char is signed, UTF-8 bytes of 0x80 and above would be negative
// and count as below 0x20. The bytes of "é", 0xC3 and 0xA9, pass as 195 and 169.
bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

AuthOutcome<AuthUser> Failed(std::string error) { return {std::nullopt, std::move(error)}; }

AuthOutcome<AuthUser> FindIn(AuthStoreTransaction& tx, const std::string& userId) {
  auto user = tx.User(userId);
  if (!user) return Failed(kNoUser);
  AuthUser out;
  out.userId = userId;
  out.displayName = std::move(user->displayName);
  out.photoUrl = std::move(user->photoUrl);
  out.providers = tx.Providers(userId);
  // Anonymity is worked out from the links at each read, so a user stops being anonymous with the
  // first link.
  out.isAnonymous = out.providers.empty();
  return {out, {}};
}

}  // namespace

CoreAuthEngine::CoreAuthEngine(std::unique_ptr<AuthStore> store,
                               std::shared_ptr<SocialTokenVerifier> verifier, RandomHex random)
    : m_store(std::move(store)), m_verifier(std::move(verifier)), m_random(std::move(random)) {}

AuthOutcome<AuthUser> CoreAuthEngine::Find(const std::string& userId) {
  if (!Ok()) return Failed(OpenError());
  try {
    auto tx = m_store->Begin(false);
    return FindIn(*tx, userId);
  } catch (const std::exception& e) {
    return Failed("cannot read the user: " + m_store->Explain(e));
  }
}

AuthOutcome<AuthUser> CoreAuthEngine::CreateAnonymous() {
  if (!Ok()) return Failed(OpenError());
  try {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string id = m_random(14);
      auto tx = m_store->Begin(true);
      // A taken id drops this transaction uncommitted, and the next round starts a new one with a
      // new id. An exception ends the attempts at once.
      if (!tx->InsertUser(id, NowSeconds())) continue;
      auto user = FindIn(*tx, id);
      tx->Commit();
      return user;
    }
  } catch (const std::exception& e) {
    return Failed("cannot keep the user: " + m_store->Explain(e));
  }
  return Failed("cannot find a free user id");
}

AuthOutcome<AuthUser> CoreAuthEngine::UpdateProfile(const std::string& userId,
                                                    const UserProfile& profile) {
  // An absent field skips its check and is handed to the store as absent. The limit counts bytes,
  // not characters, so "é" uses two.
  if (profile.displayName &&
      (profile.displayName->size() > kMaxDisplayName || HasControl(*profile.displayName)))
    return Failed("The display name is too long or holds control characters.");
  if (profile.photoUrl &&
      (profile.photoUrl->size() > kMaxPhotoUrl || HasControl(*profile.photoUrl)))
    return Failed("The photo address is too long or holds control characters.");
  if (!Ok()) return Failed(OpenError());
  try {
    auto tx = m_store->Begin(true);
    if (!tx->UpdateProfile(userId, profile.displayName, profile.photoUrl)) return Failed(kNoUser);
    auto user = FindIn(*tx, userId);
    tx->Commit();
    return user;
  } catch (const std::exception& e) {
    return Failed("cannot keep the profile: " + m_store->Explain(e));
  }
}

AuthOutcome<AuthUser> CoreAuthEngine::Link(const std::string& userId,
                                           const AuthCredential& credential) {
  if (credential.provider != kFacebookProvider)
    return Failed("The credential's provider is not supported: " + credential.provider);
  // The token is checked before the store is touched: the verifier may be slow.
  std::optional<SocialIdentity> who;
  if (m_verifier && !credential.accessToken.empty())
    who = m_verifier->Verify(credential.accessToken);
  // Also reached when there is no verifier or the token is empty, since who then stays unset.
  if (!who || who->facebookId.empty()) return Failed(kBadCredential);
  if (!Ok()) return Failed(OpenError());
  try {
    auto tx = m_store->Begin(true);
    // Comes before the reads below, because the insert relies on what they find.
    tx->LockLink(credential.provider, who->facebookId, userId);
    auto user = FindIn(*tx, userId);
    if (!user.value) return user;
    auto holder = tx->LinkHolder(credential.provider, who->facebookId);
    if (holder && *holder != userId) return Failed(kTaken);
    // Must stay ahead of the HasProvider test, which would otherwise turn a repeated link of the
    // same account into an "already linked" error.
    if (holder) return user;  // linked already: nothing to change
    if (tx->HasProvider(userId, credential.provider)) return Failed(kAlreadyLinked);
    tx->InsertLink(credential.provider, who->facebookId, userId);
    // Read again because the user fetched above lacks the new provider and may still be marked
    // anonymous.
    auto linked = FindIn(*tx, userId);
    tx->Commit();
    return linked;
  } catch (const std::exception& e) {
    return Failed("cannot link: " + m_store->Explain(e));
  }
}

// A store that is not open or that throws looks the same to the caller as nobody being signed in.
std::optional<std::string> CoreAuthEngine::SignedIn() {
  if (!Ok()) return std::nullopt;
  try {
    return m_store->SignedIn();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Failures come back as false without a reason; an empty userId is passed on to the store as it
// is.
bool CoreAuthEngine::SetSignedIn(const std::optional<std::string>& userId) {
  if (!Ok()) return false;
  try {
    m_store->SetSignedIn(userId);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ringshot::backend
