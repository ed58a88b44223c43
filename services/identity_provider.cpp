/*
 * Keeps named social accounts in an SQLite database and proves who a caller is with signed tokens
 * that are not stored. SignIn finds or makes the account for a name and returns a token; Profile,
 * Picture and Share pass that token to VerifyLocked, which checks it against the secret loaded by
 * the constructor and looks the account up again. One mutex guards the shared connection and its
 * cached statements, and the Locked helper and NameOf expect it to be held already. At the end, a
 * service class runs the same calls on a single worker thread and answers through callbacks.
 */
#include "services/identity_provider.h"

#include <sys/stat.h>

#include <charconv>

#include "platform/device/link_opener.h"
#include "platform/random_hex.h"
#include "services/avatar_picture.h"
#include "services/sha256.h"
#include "services/worker_pool.h"

namespace ringshot::services {
namespace {

// The CHECK on id allows a single key row, so the insert in the constructor can be repeated
// harmlessly. The UNIQUE name_key makes two spellings of a name that differ only in ASCII case one
// account. AUTOINCREMENT keeps a post_id from being used again after its row is gone.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS identity_keys ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1), secret TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS identity_accounts ("
    "  user_id TEXT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE,"
    "  created_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS identity_shares ("
    "  post_id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,"
    "  content_url TEXT NOT NULL, title TEXT NOT NULL, description TEXT NOT NULL,"
    "  picture_url TEXT NOT NULL, shared_at INTEGER NOT NULL);";

constexpr const char* kTokenPrefix = "rsid1";
// One text for every refusal by VerifyLocked, whether the form, the signature, the expiry or the
// account was at fault.
constexpr const char* kBadToken = "The access token is not valid or has expired.";
constexpr int kMaxPictureSide = AvatarPicture::kMaxSide;

// Strips spaces and tabs only. A newline at either end stays and is then refused by HasControl,
// while a tab inside the name is kept here and refused there too.
std::string Trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Folds A to Z and leaves other bytes as they are, so "Ann" and "ANN" both give "ann", but
// accented letters keep their case.
std::string NameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

bool HasControl(const std::string& text) {
  // Read as unsigned, because a UTF-8 byte of 0x80 or above could be negative as a plain char and
  // would then pass for a control character.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Social user ids look like the ones such services hand out: sixteen decimal digits.
std::string NewUserId() {
  std::string hex = platform::RandomHex(8);
  std::uint64_t n = 0;
  std::from_chars(hex.data(), hex.data() + hex.size(), n, 16);
  // The remainder has at most 15 digits and is padded to exactly 15; the leading 1 makes sixteen.
  // For a remainder of 42 the id is "1", thirteen zeros and "42".
  std::string digits = std::to_string(n % 1000000000000000ull);
  return "1" + std::string(15 - digits.size(), '0') + digits;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and an empty text gives one empty part.
// VerifyLocked relies on this to count the fields of a token exactly.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    // On the last part, at is npos and the count is huge; substr cuts it to the end of the text.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

// Does not throw on a database failure: each failing step leaves its reason in m_openError and
// stops, and SignIn later hands that text to its caller.
IdentityProvider::IdentityProvider(std::string path, IdentityProviderOptions options)
    : m_options(std::move(options)) {
  m_db = std::make_unique<SqliteDb>(path);
  if (!m_db->Ok()) {
    m_openError = "cannot open " + path + ": " + m_db->OpenError();
    return;
  }
  if (path != ":memory:") ::chmod(path.c_str(), 0600);  // the file holds the signing key
  if (!m_db->ExecWaiting(kSchema)) {
    m_openError = "cannot set up the identity tables in " + path + ": " + m_db->LastError();
    return;
  }
  // The key is made once per installation; a second process racing the first keeps the first's.
  SqliteDb::Statement make(*m_db, "INSERT OR IGNORE INTO identity_keys (id, secret) VALUES (1, ?1)");
  make.Bind(1, platform::RandomHex(32));
  // Read back instead of using the value bound above: when the row already existed the insert was
  // ignored, and tokens signed with the older secret must still verify after a restart.
  SqliteDb::Statement read(*m_db, "SELECT secret FROM identity_keys WHERE id = 1");
  if (!make.Run() || !read.Step()) {
    m_openError = "cannot keep the identity key in " + path + ": " + m_db->LastError();
    return;
  }
  m_secret = read.Text(0);
}

IdentityProvider::~IdentityProvider() = default;

// Seconds since the epoch, from the clock in the options when one is given. Issuing and checking
// tokens both use it, so they agree on the time.
std::int64_t IdentityProvider::Now() const {
  if (m_options.now) return m_options.now();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The token is prefix, user id, expiry, random part and signature, joined by dots. The signature
// covers all that stands before its own dot, so changing the id or the expiry breaks it. The
// random part lets two tokens differ even for the same user and second.
std::string IdentityProvider::IssueToken(const std::string& userId, std::int64_t expiresAt) {
  std::string body = std::string(kTokenPrefix) + "." + userId + "." + std::to_string(expiresAt) +
                     "." + platform::RandomHex(12);
  return body + "." + Sha256::HmacHex(m_secret, body);
}

platform::SocialSignIn IdentityProvider::SignIn(const std::string& rawName) {
  platform::SocialSignIn out;
  std::string name = Trim(rawName);
  // size() counts bytes, so a name with multi-byte UTF-8 characters reaches the limit with fewer
  // characters.
  if (name.empty() || name.size() > kMaxNameLength || HasControl(name)) {
    out.error = "A social name needs 1 to " + std::to_string(kMaxNameLength) +
                " characters and no control characters.";
    return out;
  }
  std::lock_guard lock(m_mutex);
  if (!Ok()) {
    out.error = m_openError;
    return out;
  }
  // Lookup and insert share one transaction; a return before Commit leaves the new account
  // unconfirmed.
  SqliteDb::Transaction tx(*m_db);
  if (!tx.Ok()) {
    out.error = "cannot read the social accounts: " + m_db->LastError();
    return out;
  }
  auto& find = m_db->Cached("SELECT user_id, name FROM identity_accounts WHERE name_key = ?1");
  find.Bind(1, NameKey(name));
  if (find.Step()) {
    // The stored spelling is returned, not the typed one: after "Ann" was made, signing in as
    // "ANN" answers "Ann" with the same id.
    out.userId = find.Text(0);
    out.name = find.Text(1);
  } else if (find.Failed()) {
    out.error = "cannot read the social accounts: " + m_db->LastError();
    return out;
  } else {
    // An id that is already taken makes the insert do nothing without failing, so Changes() is 0
    // and another candidate is drawn. After eight such tries userId is still empty, which the
    // check below turns into an error.
    for (int attempt = 0; attempt < 8 && out.userId.empty(); ++attempt) {
      std::string candidate = NewUserId();
      auto& insert = m_db->Cached(
          "INSERT OR IGNORE INTO identity_accounts (user_id, name, name_key, created_at) "
          "VALUES (?1, ?2, ?3, ?4)");
      insert.Bind(1, candidate).Bind(2, name).Bind(3, NameKey(name)).Bind(4, Now());
      if (!insert.Run()) {
        out.error = "cannot keep the social account: " + m_db->LastError();
        return out;
      }
      if (m_db->Changes() == 1) out.userId = candidate;
    }
    out.name = name;
  }
  // The row's texts are copied by now; resetting ends the read before the commit and frees the
  // cached statement for its next use.
  find.Reset();
  if (out.userId.empty() || !tx.Commit()) {
    // Clears the id and name already filled in, so a failed sign-in carries nothing but its error.
    out = {};
    out.error = "cannot keep the social account: " + m_db->LastError();
    return out;
  }
  // Signed only after the commit, so a token is not given out for an account that was not kept.
  // With Now() at 1000 and a lifetime count of 3600 it expires at 4600.
  out.expiresAt = Now() + m_options.tokenLifetime.count();
  out.accessToken = IssueToken(out.userId, out.expiresAt);
  return out;
}

std::vector<std::string> IdentityProvider::AccountNames() {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  if (!Ok()) return names;
  // Ordering by the folded key sorts without regard to ASCII case.
  SqliteDb::Statement all(*m_db, "SELECT name FROM identity_accounts ORDER BY name_key");
  while (all.Step()) names.push_back(all.Text(0));
  return names;
}

// The caller must hold m_mutex and have found the database open, since the cached statement is
// shared. Nothing means no such account.
std::optional<std::string> IdentityProvider::NameOf(const std::string& userId) {
  auto& find = m_db->Cached("SELECT name FROM identity_accounts WHERE user_id = ?1");
  find.Bind(1, userId);
  std::optional<std::string> name;
  if (find.Step()) name = find.Text(0);
  find.Reset();
  return name;
}

// Needs m_mutex held. The signature is checked before the expiry is read, so the later steps work
// on fields this provider signed.
std::optional<SocialIdentity> IdentityProvider::VerifyLocked(const std::string& token) {
  if (!Ok()) return std::nullopt;
  auto parts = Split(token, '.');
  if (parts.size() != 5 || parts[0] != kTokenPrefix || parts[1].empty()) return std::nullopt;
  // Cuts off the signature and its dot, leaving the text IssueToken signed: a token of 100
  // characters with a signature of 64 has a body of 35.
  std::string body = token.substr(0, token.size() - parts[4].size() - 1);
  if (!Sha256::SameText(Sha256::HmacHex(m_secret, body), parts[4])) return std::nullopt;
  std::int64_t expiresAt = 0;
  auto [end, ec] = std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), expiresAt);
  // The number must fill the whole field; "4600x" parses as 4600 but stops early and is refused.
  if (ec != std::errc() || end != parts[2].data() + parts[2].size()) return std::nullopt;
  // The expiry second itself is already too late: a token for 4600 last works at 4599.
  if (Now() >= expiresAt) return std::nullopt;
  // The name comes from the table, not the token, and an account no longer there makes its token
  // invalid.
  auto name = NameOf(parts[1]);
  if (!name) return std::nullopt;
  return SocialIdentity{parts[1], *name};
}

std::optional<SocialIdentity> IdentityProvider::Verify(const std::string& accessToken) {
  std::lock_guard lock(m_mutex);
  return VerifyLocked(accessToken);
}

// The tables hold no links between accounts, so the list is empty for any user.
std::vector<std::string> IdentityProvider::FriendsOf(const std::string&) { return {}; }

platform::SocialProfileAnswer IdentityProvider::Profile(const std::string& token,
                                                        const std::string& userId) {
  platform::SocialProfileAnswer out;
  std::lock_guard lock(m_mutex);
  auto who = VerifyLocked(token);
  if (!who) {
    out.error = kBadToken;
    return out;
  }
  // "me" and the caller's own id are answered from the verified identity, without a second lookup.
  if (userId == "me" || userId == who->facebookId) {
    out.userId = who->facebookId;
    out.name = who->name;
    return out;
  }
  auto name = NameOf(userId);
  if (!name) {
    out.error = "Object with ID '" + userId + "' does not exist.";
    return out;
  }
  out.userId = userId;
  out.name = *name;
  return out;
}

platform::SocialPictureAnswer IdentityProvider::Picture(const std::string& token,
                                                        const std::string& userId, int width,
                                                        int height, bool withBytes) {
  platform::SocialPictureAnswer out;
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
    out.error = "A picture's width and height must be 1 to " + std::to_string(kMaxPictureSide) + ".";
    return out;
  }
  // Copies of the id and name outlive the lock, so drawing the picture does not hold up other
  // calls on the database.
  std::string id, name;
  {
    std::lock_guard lock(m_mutex);
    auto who = VerifyLocked(token);
    if (!who) {
      out.error = kBadToken;
      return out;
    }
    id = userId == "me" ? who->facebookId : userId;
    auto found = NameOf(id);
    if (!found) {
      out.error = "Object with ID '" + userId + "' does not exist.";
      return out;
    }
    name = *found;
  }
  out.width = width;
  out.height = height;
  // The address is given even when the bytes are not asked for; width 50 and height 40 end it in
  // "?width=50&height=40".
  out.url = m_options.pictureBaseUrl + id + "?width=" + std::to_string(width) +
            "&height=" + std::to_string(height);
  if (withBytes) out.png = AvatarPicture::Png(id, name, width, height);  // outside the lock
  return out;
}

// Takes no token, so it checks Ok() itself, which Picture gets through VerifyLocked. A bad size,
// an unopened database and an unknown user all give nothing.
std::optional<std::string> IdentityProvider::PicturePng(const std::string& userId, int width,
                                                        int height) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
    return std::nullopt;
  std::optional<std::string> name;
  {
    std::lock_guard lock(m_mutex);
    if (!Ok()) return std::nullopt;
    name = NameOf(userId);
  }
  if (!name) return std::nullopt;
  return AvatarPicture::Png(userId, *name, width, height);
}

platform::SocialShareAnswer IdentityProvider::Share(const std::string& token,
                                                    const platform::ShareLinkRequest& link) {
  platform::SocialShareAnswer out;
  if (!platform::LinkOpener::IsWebAddress(link.contentUrl)) {
    out.error = "The shared link must be an http or https address.";
    return out;
  }
  std::lock_guard lock(m_mutex);
  auto who = VerifyLocked(token);
  if (!who) {
    out.error = kBadToken;
    return out;
  }
  auto& insert = m_db->Cached(
      "INSERT INTO identity_shares (user_id, content_url, title, description, picture_url, "
      "shared_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  insert.Bind(1, who->facebookId)
      .Bind(2, link.contentUrl)
      .Bind(3, link.contentTitle)
      .Bind(4, link.contentDescription)
      .Bind(5, link.pictureUrl)
      .Bind(6, Now());
  if (!insert.Run()) {
    out.error = "cannot keep the shared link: " + m_db->LastError();
    return out;
  }
  // Read under the same lock and on the same connection as the insert, so another Share cannot put
  // its row in between. Row 7 of user 1000000000000042 becomes "1000000000000042_7".
  SqliteDb::Statement last(*m_db, "SELECT last_insert_rowid()");
  last.Step();
  out.postId = who->facebookId + "_" + std::to_string(last.Int(0));
  return out;
}

namespace {

// Each call copies its arguments and the provider pointer into a job, because the caller's
// references may be gone when it runs. The callback is called from inside that job, on the worker
// thread, so a slow one delays the jobs after it.
class EmbeddedIdentityService : public platform::SocialIdentityService {
 public:
  explicit EmbeddedIdentityService(std::shared_ptr<IdentityProvider> provider)
      : m_provider(std::move(provider)) {}

  void SignIn(const std::string& name, std::function<void(platform::SocialSignIn)> done) override {
    Run([p = m_provider, name, done] { done(p->SignIn(name)); });
  }
  void AccountNames(std::function<void(std::vector<std::string>)> done) override {
    Run([p = m_provider, done] { done(p->AccountNames()); });
  }
  void Profile(const std::string& token, const std::string& userId,
               std::function<void(platform::SocialProfileAnswer)> done) override {
    Run([p = m_provider, token, userId, done] { done(p->Profile(token, userId)); });
  }
  void Picture(const std::string& token, const std::string& userId, int width, int height,
               bool withBytes, std::function<void(platform::SocialPictureAnswer)> done) override {
    Run([=, p = m_provider] { done(p->Picture(token, userId, width, height, withBytes)); });
  }
  void Share(const std::string& token, const platform::ShareLinkRequest& link,
             std::function<void(platform::SocialShareAnswer)> done) override {
    Run([p = m_provider, token, link, done] { done(p->Share(token, link)); });
  }
  void WaitIdle() override { m_worker.WaitIdle(); }

 private:
  void Run(std::function<void()> fn) { m_worker.Post(0, std::move(fn)); }

  std::shared_ptr<IdentityProvider> m_provider;
  // One thread, so jobs do not overlap.
  WorkerPool m_worker{1};  // last: joined first
};

}  // namespace

std::shared_ptr<platform::SocialIdentityService> MakeEmbeddedIdentityService(
    std::shared_ptr<IdentityProvider> provider) {
  return std::make_shared<EmbeddedIdentityService>(std::move(provider));
}

}  // namespace ringshot::services
