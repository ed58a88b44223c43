#include "backend/sqlite/sqlite_auth_engine.h"

#include <chrono>

#include "platform/random_hex.h"

namespace ringshot::backend {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS auth_users ("
    "  user_id TEXT PRIMARY KEY, display_name TEXT NOT NULL, photo_url TEXT NOT NULL,"
    "  created_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS auth_links ("
    "  provider TEXT NOT NULL, external_id TEXT NOT NULL,"
    "  user_id TEXT NOT NULL REFERENCES auth_users(user_id),"
    "  PRIMARY KEY (provider, external_id)) WITHOUT ROWID;"
    "CREATE UNIQUE INDEX IF NOT EXISTS auth_links_by_user ON auth_links(user_id, provider);"
    "CREATE TABLE IF NOT EXISTS auth_signed_in ("
    "  slot INTEGER PRIMARY KEY CHECK (slot = 1), user_id TEXT NOT NULL);";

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

}  // namespace

SqliteAuthEngine::SqliteAuthEngine(const std::string& path,
                                   std::shared_ptr<SocialTokenVerifier> verifier)
    : m_db(std::make_unique<SqliteDb>(path)), m_verifier(std::move(verifier)) {
  if (!m_db->Ok())
    m_openError = "cannot open " + path + ": " + m_db->OpenError();
  else if (!m_db->ExecWaiting(kSchema))
    m_openError = "cannot set up the auth tables in " + path + ": " + m_db->LastError();
}

AuthOutcome<AuthUser> SqliteAuthEngine::FindLocked(const std::string& userId) {
  if (!Ok()) return Failed<AuthUser>(m_openError);
  auto& user = m_db->Cached("SELECT display_name, photo_url FROM auth_users WHERE user_id = ?1");
  user.Bind(1, userId);
  if (!user.Step()) {
    bool failed = user.Failed();
    user.Reset();
    return Failed<AuthUser>(failed ? "cannot read the user: " + m_db->LastError() : kNoUser);
  }
  AuthUser out;
  out.userId = userId;
  out.displayName = user.Text(0);
  out.photoUrl = user.Text(1);
  user.Reset();
  auto& links =
      m_db->Cached("SELECT provider FROM auth_links WHERE user_id = ?1 ORDER BY provider");
  links.Bind(1, userId);
  while (links.Step()) out.providers.push_back(links.Text(0));
  links.Reset();
  out.isAnonymous = out.providers.empty();
  return {out, {}};
}

AuthOutcome<AuthUser> SqliteAuthEngine::Find(const std::string& userId) {
  std::lock_guard lock(m_mutex);
  return FindLocked(userId);
}

AuthOutcome<AuthUser> SqliteAuthEngine::CreateAnonymous() {
  std::lock_guard lock(m_mutex);
  if (!Ok()) return Failed<AuthUser>(m_openError);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string id = platform::RandomHex(14);
    auto& insert = m_db->Cached(
        "INSERT OR IGNORE INTO auth_users (user_id, display_name, photo_url, created_at) "
        "VALUES (?1, '', '', ?2)");
    insert.Bind(1, id).Bind(2, Now());
    if (!insert.Run()) return Failed<AuthUser>("cannot keep the user: " + m_db->LastError());
    if (m_db->Changes() == 1) return FindLocked(id);
  }
  return Failed<AuthUser>("cannot find a free user id");
}

AuthOutcome<AuthUser> SqliteAuthEngine::UpdateProfile(const std::string& userId,
                                                      const UserProfile& profile) {
  if (profile.displayName &&
      (profile.displayName->size() > kMaxDisplayName || HasControl(*profile.displayName)))
    return Failed<AuthUser>("The display name is too long or holds control characters.");
  if (profile.photoUrl &&
      (profile.photoUrl->size() > kMaxPhotoUrl || HasControl(*profile.photoUrl)))
    return Failed<AuthUser>("The photo address is too long or holds control characters.");
  std::lock_guard lock(m_mutex);
  if (!Ok()) return Failed<AuthUser>(m_openError);
  auto& update = m_db->Cached(
      "UPDATE auth_users SET display_name = COALESCE(?2, display_name),"
      " photo_url = COALESCE(?3, photo_url) WHERE user_id = ?1");
  update.Bind(1, userId);
  if (profile.displayName)
    update.Bind(2, *profile.displayName);
  else
    update.BindNull(2);
  if (profile.photoUrl)
    update.Bind(3, *profile.photoUrl);
  else
    update.BindNull(3);
  if (!update.Run()) return Failed<AuthUser>("cannot keep the profile: " + m_db->LastError());
  if (m_db->Changes() != 1) return Failed<AuthUser>(kNoUser);
  return FindLocked(userId);
}

AuthOutcome<AuthUser> SqliteAuthEngine::Link(const std::string& userId,
                                             const AuthCredential& credential) {
  if (credential.provider != kFacebookProvider)
    return Failed<AuthUser>("The credential's provider is not supported: " + credential.provider);
  // The token is checked before any lock is taken: the verifier may be slow.
  std::optional<SocialIdentity> who;
  if (m_verifier && !credential.accessToken.empty())
    who = m_verifier->Verify(credential.accessToken);
  if (!who || who->facebookId.empty()) return Failed<AuthUser>(kBadCredential);

  std::lock_guard lock(m_mutex);
  if (!Ok()) return Failed<AuthUser>(m_openError);
  SqliteDb::Transaction tx(*m_db);
  if (!tx.Ok()) return Failed<AuthUser>("cannot link: " + m_db->LastError());
  auto user = FindLocked(userId);
  if (!user.value) return user;
  auto& owner =
      m_db->Cached("SELECT user_id FROM auth_links WHERE provider = ?1 AND external_id = ?2");
  owner.Bind(1, credential.provider).Bind(2, who->facebookId);
  std::optional<std::string> holder;
  if (owner.Step()) holder = owner.Text(0);
  owner.Reset();
  if (holder && *holder != userId) return Failed<AuthUser>(kTaken);
  if (holder) return user;  // linked already: nothing to change
  auto& mine =
      m_db->Cached("SELECT external_id FROM auth_links WHERE user_id = ?1 AND provider = ?2");
  mine.Bind(1, userId).Bind(2, credential.provider);
  bool other = mine.Step();
  mine.Reset();
  if (other) return Failed<AuthUser>(kAlreadyLinked);
  auto& insert =
      m_db->Cached("INSERT INTO auth_links (provider, external_id, user_id) VALUES (?1, ?2, ?3)");
  insert.Bind(1, credential.provider).Bind(2, who->facebookId).Bind(3, userId);
  if (!insert.Run() || !tx.Commit()) return Failed<AuthUser>("cannot link: " + m_db->LastError());
  return FindLocked(userId);
}

std::optional<std::string> SqliteAuthEngine::SignedIn() {
  std::lock_guard lock(m_mutex);
  if (!Ok()) return std::nullopt;
  auto& read = m_db->Cached("SELECT user_id FROM auth_signed_in WHERE slot = 1");
  std::optional<std::string> id;
  if (read.Step()) id = read.Text(0);
  read.Reset();
  return id;
}

bool SqliteAuthEngine::SetSignedIn(const std::optional<std::string>& userId) {
  std::lock_guard lock(m_mutex);
  if (!Ok()) return false;
  if (!userId) return m_db->Cached("DELETE FROM auth_signed_in").Run();
  auto& write =
      m_db->Cached("INSERT OR REPLACE INTO auth_signed_in (slot, user_id) VALUES (1, ?1)");
  write.Bind(1, *userId);
  return write.Run();
}

}  // namespace ringshot::backend
