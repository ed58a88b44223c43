#include "server/pg/pg_auth_engine.h"

#include <chrono>

#include "platform/random_hex.h"
#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
using backend::AuthOutcome;
using services::AuthUser;

namespace {
constexpr const char* kNoUser = "There is no user record corresponding to this identifier.";
constexpr const char* kBadCredential = "The supplied auth credential is malformed or has expired.";
constexpr const char* kTaken =
    "This credential is already associated with a different user account.";
constexpr const char* kAlreadyLinked = "User has already been linked to the given provider.";

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

template <class T>
AuthOutcome<T> Failed(std::string error) {
  return {std::nullopt, std::move(error)};
}

// NULL for nothing; the texts are checked to hold no control characters first.
const char* Optional(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}
}  // namespace

PgAuthEngine::PgAuthEngine(std::string url, std::shared_ptr<services::SocialTokenVerifier> verifier,
                           std::size_t connections)
    : m_pool(std::move(url), connections), m_verifier(std::move(verifier)) {
  try {
    auto db = m_pool.Acquire();
    EnsureSchema(*db, kAuthSchema);
  } catch (const std::exception& e) {
    m_openError = "cannot set up the auth tables: " + Describe(e);
  }
}

AuthOutcome<AuthUser> PgAuthEngine::FindIn(pqxx::transaction_base& tx, const std::string& userId) {
  auto user =
      tx.exec_params("SELECT display_name, photo_url FROM auth_users WHERE user_id = $1", userId);
  if (user.empty()) return Failed<AuthUser>(kNoUser);
  AuthUser out;
  out.userId = userId;
  out.displayName = user[0][0].as<std::string>();
  out.photoUrl = user[0][1].as<std::string>();
  for (const auto& row : tx.exec_params("SELECT provider FROM auth_links WHERE "
                                        "user_id = $1 ORDER BY provider",
                                        userId)) {
    out.providers.push_back(row[0].as<std::string>());
  }
  out.isAnonymous = out.providers.empty();
  return {out, {}};
}

AuthOutcome<AuthUser> PgAuthEngine::Find(const std::string& userId) {
  if (!Ok()) return Failed<AuthUser>(m_openError);
  try {
    auto db = m_pool.Acquire();
    pqxx::read_transaction tx(*db);
    return FindIn(tx, userId);
  } catch (const std::exception& e) {
    return Failed<AuthUser>("cannot read the user: " + Describe(e));
  }
}

AuthOutcome<AuthUser> PgAuthEngine::CreateAnonymous() {
  if (!Ok()) return Failed<AuthUser>(m_openError);
  try {
    auto db = m_pool.Acquire();
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string id = platform::RandomHex(14);
      pqxx::work tx(*db);
      auto made = tx.exec_params(
          "INSERT INTO auth_users (user_id, display_name, "
          "photo_url, created_at) "
          "VALUES ($1, '', '', $2) ON CONFLICT DO NOTHING",
          id, Now());
      if (made.affected_rows() != 1) continue;
      auto user = FindIn(tx, id);
      tx.commit();
      return user;
    }
  } catch (const std::exception& e) {
    return Failed<AuthUser>("cannot keep the user: " + Describe(e));
  }
  return Failed<AuthUser>("cannot find a free user id");
}

AuthOutcome<AuthUser> PgAuthEngine::UpdateProfile(const std::string& userId,
                                                  const services::UserProfile& profile) {
  if (profile.displayName &&
      (profile.displayName->size() > kMaxDisplayName || HasControl(*profile.displayName)))
    return Failed<AuthUser>("The display name is too long or holds control characters.");
  if (profile.photoUrl &&
      (profile.photoUrl->size() > kMaxPhotoUrl || HasControl(*profile.photoUrl)))
    return Failed<AuthUser>("The photo address is too long or holds control characters.");
  if (!Ok()) return Failed<AuthUser>(m_openError);
  try {
    auto db = m_pool.Acquire();
    pqxx::work tx(*db);
    auto updated = tx.exec_params(
        "UPDATE auth_users SET display_name = COALESCE($2, display_name),"
        " photo_url = COALESCE($3, photo_url) WHERE user_id = $1",
        userId, Optional(profile.displayName), Optional(profile.photoUrl));
    if (updated.affected_rows() != 1) return Failed<AuthUser>(kNoUser);
    auto user = FindIn(tx, userId);
    tx.commit();
    return user;
  } catch (const std::exception& e) {
    return Failed<AuthUser>("cannot keep the profile: " + Describe(e));
  }
}

AuthOutcome<AuthUser> PgAuthEngine::Link(const std::string& userId,
                                         const services::AuthCredential& credential) {
  if (credential.provider != backend::kFacebookProvider)
    return Failed<AuthUser>("The credential's provider is not supported: " + credential.provider);
  // The token is checked before the database is touched: the verifier may be slow.
  std::optional<services::SocialIdentity> who;
  if (m_verifier && !credential.accessToken.empty())
    who = m_verifier->Verify(credential.accessToken);
  if (!who || who->facebookId.empty()) return Failed<AuthUser>(kBadCredential);
  if (!Ok()) return Failed<AuthUser>(m_openError);
  try {
    auto db = m_pool.Acquire();
    pqxx::work tx(*db);
    // The credential first, then the user: every link takes its locks in that order.
    LockName(tx, "auth-link\n" + credential.provider + "\n" + who->facebookId);
    LockName(tx, "auth-user\n" + userId);
    auto user = FindIn(tx, userId);
    if (!user.value) return user;
    auto owner = tx.exec_params(
        "SELECT user_id FROM auth_links WHERE provider "
        "= $1 AND external_id = $2",
        credential.provider, who->facebookId);
    if (!owner.empty() && owner[0][0].as<std::string>() != userId) return Failed<AuthUser>(kTaken);
    if (!owner.empty()) return user;  // linked already: nothing to change
    auto mine = tx.exec_params(
        "SELECT external_id FROM auth_links WHERE "
        "user_id = $1 AND provider = $2",
        userId, credential.provider);
    if (!mine.empty()) return Failed<AuthUser>(kAlreadyLinked);
    tx.exec_params(
        "INSERT INTO auth_links (provider, external_id, user_id) "
        "VALUES ($1, $2, $3)",
        credential.provider, who->facebookId, userId);
    auto linked = FindIn(tx, userId);
    tx.commit();
    return linked;
  } catch (const std::exception& e) {
    return Failed<AuthUser>("cannot link: " + Describe(e));
  }
}

std::optional<std::string> PgAuthEngine::SignedIn() {
  if (!Ok()) return std::nullopt;
  try {
    auto db = m_pool.Acquire();
    pqxx::read_transaction tx(*db);
    auto row = tx.exec("SELECT user_id FROM auth_signed_in WHERE slot = 1");
    if (row.empty()) return std::nullopt;
    return row[0][0].as<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool PgAuthEngine::SetSignedIn(const std::optional<std::string>& userId) {
  if (!Ok()) return false;
  try {
    auto db = m_pool.Acquire();
    pqxx::work tx(*db);
    if (!userId) {
      tx.exec("DELETE FROM auth_signed_in");
    } else {
      tx.exec_params(
          "INSERT INTO auth_signed_in (slot, user_id) VALUES (1, $1) "
          "ON CONFLICT (slot) DO UPDATE SET user_id = excluded.user_id",
          *userId);
    }
    tx.commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ringshot::server::pg
