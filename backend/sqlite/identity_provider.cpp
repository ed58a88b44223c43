/*
 * Signs players in by name and password, and answers later requests from the signed token that a
 * sign-in hands out. Start has to obtain the signing key first; until then Ok() is false and
 * neither sign-ins nor tokens are accepted. SignIn passes the attempt limits, finds or makes the
 * account in the store and issues the token. Profile, Picture and Share all go through VerifyToken
 * before they touch an account, while PicturePng needs only a user id. Accounts, the key and
 * shared links live in the store; the counts of failed sign-ins are kept by the two limiters.
 */
#include "backend/sqlite/identity_provider.h"

#include <charconv>

#include <sodium.h>

#include "backend/account_rules.h"
#include "backend/avatar_picture.h"
#include "backend/sha256.h"
#include "platform/device/link_opener.h"
#include "platform/random_hex.h"

namespace ringshot::services {
namespace {

constexpr const char* kTokenPrefix = "rsid1";
constexpr const char* kBadToken = "The access token is not valid or has expired.";
constexpr int kMaxPictureSide = AvatarPicture::kMaxSide;

// Only spaces and tabs are cut. Text made of nothing else gives an empty string, and blanks inside
// a name stay.
std::string Trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Only the letters A to Z are folded, independent of locale: "ANNA" and "anna" share one key,
// while bytes outside ASCII are compared as they are.
std::string NameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

std::string WaitWords(int seconds) {
  // Minutes are rounded up so the player is not told to return too early: 61 seconds reads as 2
  // minutes, 60 as 1 minute, and 59 stays in seconds.
  int minutes = (seconds + 59) / 60;
  return "Too many failed sign-ins. Try again in " +
         (seconds < 60 ? std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.")
                       : std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes."));
}

// Social user ids look like the ones such services hand out: sixteen decimal digits.
std::string NewUserId() {
  std::string hex = platform::RandomHex(8);
  std::uint64_t n = 0;
  std::from_chars(hex.data(), hex.data() + hex.size(), n, 16);
  // The remainder has at most 15 digits and is padded to 15 behind a leading 1, so 42 becomes
  // 1000000000000042. With digits only, an id cannot contain the dot that separates a token's
  // parts.
  std::string digits = std::to_string(n % 1000000000000000ull);
  return "1" + std::string(15 - digits.size(), '0') + digits;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    // Empty pieces are kept, so "a..b" gives three parts and VerifyToken can count on positions.
    // On the last piece `at` is npos, and substr stops at the end of the text.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

IdentityProvider::IdentityProvider(std::string path, IdentityProviderOptions options)
    : IdentityProvider(ringshot::backend::MakeSqliteIdentityStore(path), std::move(options)) {}

// The limiters are built from m_options, not from `options`, which has been moved from by then.
// This relies on m_options being declared before them in the class, as members are initialized in
// that order.
IdentityProvider::IdentityProvider(std::unique_ptr<ringshot::backend::IdentityStore> store,
                                   IdentityProviderOptions options)
    : m_options(std::move(options)),
      m_store(std::move(store)),
      m_nameFailures(
          std::make_unique<ringshot::backend::AttemptLimiter>(m_options.failuresPerName,
                                                              m_options.failureWindow.count())),
      m_addressFailures(
          std::make_unique<ringshot::backend::AttemptLimiter>(m_options.failuresPerAddress,
                                                              m_options.failureWindow.count())) {
  Start();
}

void IdentityProvider::Start() {
  // Each early return leaves m_secret empty, which keeps Ok() false; the reason stays in
  // m_openError and SignIn shows it to the player.
  if (!m_store->Ok()) {
    m_openError = m_store->OpenError();
    return;
  }
  // sodium_init returns 1 when the library was started before, for instance by another provider in
  // this process, so only a negative result is a failure.
  if (sodium_init() < 0) {
    m_openError = "cannot start libsodium";
    return;
  }
  // The key is made once per installation; a second process racing the first keeps the first's.
  std::string why;
  m_secret = m_store->Key(platform::RandomHex(32), &why);
  if (m_secret.empty()) m_openError = "cannot keep the identity key: " + why;
}

IdentityProvider::~IdentityProvider() = default;

std::int64_t IdentityProvider::Now() const {
  if (m_options.now) return m_options.now();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string IdentityProvider::IssueToken(const std::string& userId, std::int64_t expiresAt) {
  // The random part makes two tokens for the same user and expiry differ. The signature covers
  // everything before its own dot, and VerifyToken has to cut the text at the same place.
  std::string body = std::string(kTokenPrefix) + "." + userId + "." + std::to_string(expiresAt) +
                     "." + platform::RandomHex(12);
  return body + "." + Sha256::HmacHex(m_secret, body);
}

std::string IdentityProvider::HashPassword(const std::string& password) const {
  char hash[crypto_pwhash_STRBYTES];
  unsigned long long ops =
      m_options.hashOps ? m_options.hashOps : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  std::size_t memory =
      m_options.hashMemory ? m_options.hashMemory : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // The resulting string carries its own salt and cost settings, so a check needs only the
  // password and the string, and hashes made under other cost options still verify. An empty
  // result means hashing failed, usually for lack of memory.
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), ops, memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return hash;
}

platform::SocialSignIn IdentityProvider::SignIn(const std::string& rawName,
                                                const std::string& password,
                                                const std::string& clientAddress) {
  using platform::SignInRefusal;
  platform::SocialSignIn out;
  auto refuse = [&out](SignInRefusal why, std::string words, int wait = 0) {
    // Clearing the whole answer first keeps an id or name filled in by an earlier step out of a
    // refusal.
    out = {};
    out.refusal = why;
    out.error = std::move(words);
    out.retryAfterSeconds = wait;
    return out;
  };
  std::string name = Trim(rawName);
  if (auto bad = AccountRules::NameProblem(name); !bad.empty())
    return refuse(SignInRefusal::BadInput, bad);
  if (auto bad = AccountRules::PasswordProblem(password); !bad.empty())
    return refuse(SignInRefusal::BadInput, bad);
  const std::string key = NameKey(name);
  const std::string addressKey = clientAddress.empty() ? std::string() : clientAddress;
  const std::int64_t now = Now();
  // The limits are consulted before any password hashing, so a blocked caller does not cost an
  // Argon2id run. The longer of the two waits counts: 40 seconds for the name and 90 for the
  // address gives 90.
  int wait = m_nameFailures->Wait(key, now);
  if (!addressKey.empty()) wait = std::max(wait, m_addressFailures->Wait(addressKey, now));
  if (wait > 0) return refuse(SignInRefusal::TooManyAttempts, WaitWords(wait), wait);
  if (!Ok()) return refuse(SignInRefusal::Unavailable, m_openError);

  // A name made or given its first password by another sign-in meanwhile is read again, so
  // the password is always checked against the hash that was kept.
  std::string newHash, why;
  for (int round = 0; round < 3 && out.userId.empty(); ++round) {
    ringshot::backend::IdentityStore::Account account;
    auto found = m_store->FindByNameKey(key, &account, &why);
    if (found == ringshot::backend::IdentityStore::Found::Failed)
      return refuse(SignInRefusal::Unavailable, "cannot read the social accounts: " + why);
    if (found == ringshot::backend::IdentityStore::Found::Yes && !account.hash.empty()) {
      if (crypto_pwhash_str_verify(account.hash.c_str(), password.data(), password.size()) != 0) {
        // A wrong password counts against both the name and the address, whereas bad input and
        // store failures count against neither.
        m_nameFailures->Fail(key, now);
        if (!addressKey.empty()) m_addressFailures->Fail(addressKey, now);
        return refuse(SignInRefusal::WrongPassword, kWrongPassword);
      }
      // Only the name's count is cleared. Failures from the same address, perhaps against other
      // names, still stand after one good sign-in.
      m_nameFailures->Clear(key);
      out.userId = account.userId;
      out.name = account.name;
      break;
    }
    // Hashing is slow on purpose, so the hash is made only when an account needs one and is reused
    // in later rounds.
    if (newHash.empty()) newHash = HashPassword(password);
    if (newHash.empty())
      return refuse(SignInRefusal::Unavailable, "cannot keep the password: out of memory");
    if (found == ringshot::backend::IdentityStore::Found::Yes) {
      // An account from before passwords: this sign-in sets its password.
      auto set = m_store->SetFirstHash(account.userId, newHash, &why);
      if (!set) return refuse(SignInRefusal::Unavailable, "cannot keep the password: " + why);
      // False means another sign-in set the hash first. userId then stays empty, and the next
      // round checks this password against the hash that was kept.
      if (*set) {
        out.userId = account.userId;
        out.name = account.name;
      }
      continue;
    }
    for (int attempt = 0; attempt < 8 && out.userId.empty(); ++attempt) {
      ringshot::backend::IdentityStore::Account made{NewUserId(), name, key, newHash};
      auto inserted = m_store->Insert(made, Now(), &why);
      if (!inserted)
        return refuse(SignInRefusal::Unavailable, "cannot keep the social account: " + why);
      if (*inserted) {
        out.userId = made.userId;
        out.name = name;
        break;
      }
      // Not made: either the id was drawn before, or the name was made meanwhile.
      ringshot::backend::IdentityStore::Account other;
      // If the name exists now, drawing ends and the next round checks the password against that
      // account. If not, only the id clashed, and another one is drawn.
      if (m_store->FindByNameKey(key, &other, &why) == ringshot::backend::IdentityStore::Found::Yes)
        break;
    }
  }
  // Reached without an id when the rounds or the draws ran out, so no token is issued for an
  // account that was not settled.
  if (out.userId.empty())
    return refuse(SignInRefusal::Unavailable, "cannot keep the social account: " + why);
  // The clock is read again because hashing may have taken a while; the lifetime runs from the
  // moment of issue.
  out.expiresAt = Now() + m_options.tokenLifetime.count();
  out.accessToken = IssueToken(out.userId, out.expiresAt);
  return out;
}

std::vector<std::string> IdentityProvider::AccountNames() {
  if (!Ok()) return {};
  return m_store->Names();
}

std::optional<SocialIdentity> IdentityProvider::VerifyToken(const std::string& token) {
  if (!Ok()) return std::nullopt;
  auto parts = Split(token, '.');
  // Exactly five parts are needed: prefix, user id, expiry, random part and signature. One dot
  // more or less is refused.
  if (parts.size() != 5 || parts[0] != kTokenPrefix || parts[1].empty()) return std::nullopt;
  // Cuts the signature and the dot before it, the last 65 characters for a 64-character signature,
  // which leaves the text IssueToken signed.
  std::string body = token.substr(0, token.size() - parts[4].size() - 1);
  // The signature is checked before the expiry and the id are used, so both are values signed with
  // this installation's key.
  if (!Sha256::SameText(Sha256::HmacHex(m_secret, body), parts[4])) return std::nullopt;
  std::int64_t expiresAt = 0;
  auto [end, ec] = std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), expiresAt);
  if (ec != std::errc() || end != parts[2].data() + parts[2].size()) return std::nullopt;
  // The expiry second itself is already too late: a token expiring at 1000 works at 999 and is
  // refused at 1000.
  if (Now() >= expiresAt) return std::nullopt;
  // The name comes from the store, not the token, so a token whose account is gone fails here.
  auto name = m_store->NameOf(parts[1]);
  if (!name) return std::nullopt;
  return SocialIdentity{parts[1], *name};
}

std::optional<SocialIdentity> IdentityProvider::Verify(const std::string& accessToken) {
  return VerifyToken(accessToken);
}

std::vector<std::string> IdentityProvider::FriendsOf(const std::string&) { return {}; }

platform::SocialProfileAnswer IdentityProvider::Profile(const std::string& token,
                                                        const std::string& userId) {
  platform::SocialProfileAnswer out;
  auto who = VerifyToken(token);
  if (!who) {
    out.error = kBadToken;
    return out;
  }
  if (userId == "me" || userId == who->facebookId) {
    out.userId = who->facebookId;
    out.name = who->name;
    return out;
  }
  // The token only has to be valid; `userId` may name another account, whose id and name are then
  // returned.
  auto name = m_store->NameOf(userId);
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
    out.error =
        "A picture's width and height must be 1 to " + std::to_string(kMaxPictureSide) + ".";
    return out;
  }
  std::string id, name;
  {
    auto who = VerifyToken(token);
    if (!who) {
      out.error = kBadToken;
      return out;
    }
    // "me" is replaced by the real id, because the address built below is served without a token
    // and has nobody to resolve "me" against.
    id = userId == "me" ? who->facebookId : userId;
    auto found = m_store->NameOf(id);
    if (!found) {
      out.error = "Object with ID '" + userId + "' does not exist.";
      return out;
    }
    name = *found;
  }
  out.width = width;
  out.height = height;
  out.url = m_options.pictureBaseUrl + id + "?width=" + std::to_string(width) +
            "&height=" + std::to_string(height);
  if (withBytes) out.png = AvatarPicture::Png(id, name, width, height);  // outside the lock
  return out;
}

std::optional<std::string> IdentityProvider::PicturePng(const std::string& userId, int width,
                                                        int height) {
  // The same size limits as in Picture, since this call is reached by address and its numbers come
  // straight from the caller. A bad size, a provider that did not start and an unknown user all
  // give nothing.
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
    return std::nullopt;
  std::optional<std::string> name;
  if (!Ok()) return std::nullopt;
  name = m_store->NameOf(userId);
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
  auto who = VerifyToken(token);
  if (!who) {
    out.error = kBadToken;
    return out;
  }
  std::string why;
  const ringshot::backend::SharedLink kept{link.contentUrl, link.contentTitle,
                                           link.contentDescription, link.pictureUrl};
  auto post = m_store->AddShare(who->facebookId, kept, Now(), &why);
  if (!post) {
    out.error = "cannot keep the shared link: " + why;
    return out;
  }
  // The store's number for the share follows the user id, so share 7 of user 1000000000000042
  // becomes "1000000000000042_7".
  out.postId = who->facebookId + "_" + std::to_string(*post);
  return out;
}

}  // namespace ringshot::services
