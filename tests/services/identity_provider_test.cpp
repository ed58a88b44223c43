// The local identity provider: social accounts by name, signed and expiring access tokens that
// the game backend accepts, generated pictures, and a key that never leaves its file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "backend/account_rules.h"
#include "backend/avatar_picture.h"
#include "backend/png_writer.h"
#include "backend/sha256.h"
#include "backend/sqlite/identity_provider.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "backend/sqlite/sqlite_db.h"
#include "engine/log.h"
#include "platform/png_image.h"
#include "tests/support/service_pump.h"

using namespace ringshot;
using namespace ringshot::services;
using namespace ::ringshot::backend;

namespace {

// Cuts spaces and tabs from both ends and leaves those inside alone. For "  x " the first and last
// kept positions are both 2, so the length is 2 - 2 + 1 = 1. Text made only of blanks gives an
// empty string, which needs its own return because there is no first position.
std::string Trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const std::string kPassword = "correct horse";

class IdentityProviderTest : public ::testing::Test {
 protected:
  // Opens a provider on the fixture's file, so calling it twice in a test stands for a restart.
  // The limits are copied from the fixture at this moment; a test that wants other limits must set
  // them before the call.
  std::shared_ptr<IdentityProvider> Open() {
    IdentityProviderOptions options;
    // The provider reads the fixture's clock on demand, so changing now moves time for a provider
    // that is already open.
    options.now = [this] { return now.load(); };
    options.tokenLifetime = std::chrono::seconds(3600);
    options.hashOps = 1;  // the cheapest Argon2id: these tests are about the rules, not the cost
    options.hashMemory = 8192;
    options.failuresPerName = failuresPerName;
    options.failuresPerAddress = failuresPerAddress;
    auto provider = std::make_shared<IdentityProvider>(dir.File("backend.sqlite"), options);
    EXPECT_TRUE(provider->Ok()) << provider->OpenError();
    return provider;
  }
  // Reads the signing key straight from the file over a separate connection, or returns an empty
  // string when no key is stored.
  std::string Secret() {
    SqliteDb db(dir.File("backend.sqlite"));
    SqliteDb::Statement read(db, "SELECT secret FROM identity_keys");
    return read.Step() ? read.Text(0) : std::string();
  }

  ringshot::testing::TempDir dir;
  // Seconds, moved only by the tests, so expiry and lockout can be checked to the exact second.
  // Atomic, so the clock can be read from another thread.
  std::atomic<std::int64_t> now{1'700'000'000};
  int failuresPerName = 5;
  int failuresPerAddress = 30;
};

}  // namespace

TEST(Hmac, MatchesTheStandardVectors) {
  // RFC 4231, test cases 2 and 6 (a key longer than one block).
  EXPECT_EQ(Sha256::HmacHex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The key has 131 bytes while a SHA-256 block has 64, so it must be hashed before use; the
  // shorter key above takes the other path.
  EXPECT_EQ(Sha256::HmacHex(std::string(131, '\xaa'),
                            "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_TRUE(Sha256::SameText("abc", "abc"));
  EXPECT_FALSE(Sha256::SameText("abc", "abd"));
  // A common beginning is not enough: texts of different length are unequal.
  EXPECT_FALSE(Sha256::SameText("abc", "abcd"));
}

TEST_F(IdentityProviderTest, ANameKeepsOneAccountAcrossSignInsAndReopens) {
  std::string annId;
  {
    auto provider = Open();
    auto ann = provider->SignIn("  Ann Lee ", kPassword);
    ASSERT_TRUE(ann.error.empty()) << ann.error;
    // Blanks around the name are removed, and the case is kept as typed at the first sign-in.
    EXPECT_EQ(ann.name, "Ann Lee");
    EXPECT_EQ(ann.userId.size(), 16u);
    EXPECT_EQ(ann.userId.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(ann.expiresAt, now + 3600);
    annId = ann.userId;
    // Lookup ignores case, so this finds the account made above instead of making a second one.
    auto again = provider->SignIn("ann lee", kPassword);  // the same account, as first spelled
    EXPECT_EQ(again.userId, annId);
    EXPECT_EQ(again.name, "Ann Lee");
    // The clock has not moved, so the user id and expiry are the same in both tokens; the nonce is
    // what makes them differ.
    EXPECT_NE(again.accessToken, ann.accessToken);
    EXPECT_NE(provider->SignIn("Bob", kPassword).userId, annId);
  }
  auto reopened = Open();
  // The first provider was closed at the end of the block, so this id can only come from the file.
  EXPECT_EQ(reopened->SignIn("Ann Lee", kPassword).userId, annId);
  EXPECT_EQ(reopened->AccountNames(), (std::vector<std::string>{"Ann Lee", "Bob"}));
}

TEST_F(IdentityProviderTest, NamesFollowTheBackendsDisplayNameRule) {
  auto provider = Open();
  // A social name becomes the display name when an account is linked, so the provider takes
  // no name the backend would refuse.
  for (std::string bad : {std::string(), std::string("   "), std::string("x"), std::string(51, 'x'),
                          std::string("tab\there"), std::string("line\nbreak"), std::string("Bob!"),
                          std::string("a<b>"), std::string("\xff\xfe")}) {
    auto in = provider->SignIn(bad, kPassword);
    EXPECT_EQ(in.refusal, platform::SignInRefusal::BadInput) << "'" << bad << "'";
    // The provider trims before it checks, so the expected text is that of the trimmed name: "   "
    // is reported like an empty name, while the tab inside "tab\there" remains and is refused.
    EXPECT_EQ(in.error, AccountRules::NameProblem(Trim(bad))) << "'" << bad << "'";
    EXPECT_TRUE(in.accessToken.empty());
    // The two rules have to agree on each name. If they drifted apart, an account could be created
    // here that later can't be linked.
    EXPECT_EQ(AccountRules::NameProblem(bad).empty(), AccountRules::CheckDisplayName(bad).empty())
        << bad;
  }
  for (std::string good : {std::string(50, 'x'), std::string("Jo"), std::string("Mary Ann O'Neil"),
                           std::string("Jos\xc3\xa9")}) {
    // Two and 50 characters are accepted, while the list above has one and 51 refused, so these
    // are the limits. A space, an apostrophe and a letter outside ASCII are allowed.
    auto in = provider->SignIn(good, kPassword);
    EXPECT_TRUE(in.error.empty()) << good << ": " << in.error;
    EXPECT_TRUE(AccountRules::CheckDisplayName(good).empty()) << good;
  }
  // One account for each accepted name; the refused ones left nothing behind.
  EXPECT_EQ(provider->AccountNames().size(), 4u);
}

TEST_F(IdentityProviderTest, ThePasswordChosenWhenTheAccountIsMadeIsCheckedAtEverySignIn) {
  auto provider = Open();
  auto made = provider->SignIn("Ann Lee", kPassword);
  ASSERT_TRUE(made.error.empty()) << made.error;
  // Unlike names, passwords are compared with their case: only the first letter differs.
  auto wrong = provider->SignIn("ann lee", "Correct horse");
  EXPECT_EQ(wrong.refusal, platform::SignInRefusal::WrongPassword);
  EXPECT_EQ(wrong.error, IdentityProvider::kWrongPassword);
  EXPECT_TRUE(wrong.accessToken.empty());
  // A refused sign-in does not give away the id of the account it was aimed at.
  EXPECT_TRUE(wrong.userId.empty());
  auto again = provider->SignIn(" ANN LEE", kPassword);
  ASSERT_TRUE(again.error.empty()) << again.error;
  EXPECT_EQ(again.userId, made.userId);
  for (std::string bad :
       {std::string("short"), std::string(129, 'p'), std::string("pass\nword1")}) {
    // Too short, too long and with a line break: these are refused as bad input even though the
    // account exists, and so are not reported as a wrong password.
    auto in = provider->SignIn("Ann Lee", bad);
    EXPECT_EQ(in.refusal, platform::SignInRefusal::BadInput) << bad;
    EXPECT_EQ(in.error, AccountRules::PasswordProblem(bad));
  }
  // Only an Argon2id hash is kept, never the password.
  SqliteDb db(dir.File("backend.sqlite"));
  // This test made a single account, so the first row is the one to check.
  SqliteDb::Statement read(db, "SELECT password_hash FROM identity_accounts");
  ASSERT_TRUE(read.Step());
  // rfind with position 0 can only match at the start, which makes this a test for the prefix.
  EXPECT_EQ(read.Text(0).rfind("$argon2id$", 0), 0u) << read.Text(0);
  EXPECT_EQ(read.Text(0).find(kPassword), std::string::npos);
}

TEST_F(IdentityProviderTest, FailedSignInsAreLimitedPerNameAndPerAddress) {
  // Must be set before Open(), which copies the limits into the options.
  failuresPerName = 3;
  failuresPerAddress = 5;
  auto provider = Open();
  ASSERT_TRUE(provider->SignIn("Ann", kPassword).error.empty());
  // Three failures for one name, each from a different address, reach the limit of 3 per name
  // while no address has more than one.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(provider
                  ->SignIn("Ann", "guessing-" + std::to_string(i), "10.0.0." + std::to_string(i))
                  .refusal,
              platform::SignInRefusal::WrongPassword);
  // Locked for the name, from any address and even with the right password.
  auto locked = provider->SignIn("ann", kPassword, "10.9.9.9");
  EXPECT_EQ(locked.refusal, platform::SignInRefusal::TooManyAttempts);
  // The clock stood still during the guesses, so the full window of 900 seconds is left, which the
  // message gives as 15 minutes.
  EXPECT_EQ(locked.retryAfterSeconds, 900);
  EXPECT_EQ(locked.error, "Too many failed sign-ins. Try again in 15 minutes.");
  now += 899;
  // After 899 of the 900 seconds one is left. This refused attempt does not extend the lock, as
  // the sign-in one second later succeeds.
  EXPECT_EQ(provider->SignIn("Ann", kPassword).retryAfterSeconds, 1);
  now += 1;
  EXPECT_TRUE(provider->SignIn("Ann", kPassword).error.empty());

  // One address guessing at many names is stopped too; other addresses are not.
  for (const char* name : {"Bea", "Cyd", "Dot", "Eve", "Fay"})
    ASSERT_TRUE(provider->SignIn(name, kPassword).error.empty());
  // One failure per name stays under the limit of 3, but the five together reach the limit of 5
  // for the address.
  for (const char* name : {"Bea", "Cyd", "Dot", "Eve", "Fay"})
    EXPECT_EQ(provider->SignIn(name, "not-the-one", "192.0.2.7").refusal,
              platform::SignInRefusal::WrongPassword);
  // Gus has no failures and not even an account yet, so only the address can be the reason for the
  // refusal.
  EXPECT_EQ(provider->SignIn("Gus", kPassword, "192.0.2.7").refusal,
            platform::SignInRefusal::TooManyAttempts);
  // The refused attempt above counted nothing against the name, and here the account is created.
  EXPECT_TRUE(provider->SignIn("Gus", kPassword, "192.0.2.8").error.empty());
}

TEST_F(IdentityProviderTest, AnAccountFromBeforePasswordsTakesThePasswordOfItsNextSignIn) {
  {
    // Writes an account table without a password column. The block closes this connection before
    // the provider opens the file and has to bring the table up to date.
    SqliteDb old(dir.File("backend.sqlite"));
    ASSERT_TRUE(old.ExecWaiting(
        "CREATE TABLE identity_accounts (user_id TEXT PRIMARY KEY, name TEXT NOT NULL,"
        " name_key TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL) WITHOUT ROWID;"
        "INSERT INTO identity_accounts VALUES ('1000000000000042', 'Old Timer', 'old timer', 1);"));
  }
  auto provider = Open();
  // There is no stored password to compare with, so this sign-in succeeds and its password becomes
  // the account's. The existing id and spelling are kept.
  auto first = provider->SignIn("old timer", kPassword);
  ASSERT_TRUE(first.error.empty()) << first.error;
  EXPECT_EQ(first.userId, "1000000000000042");
  EXPECT_EQ(first.name, "Old Timer");
  // From now on the account behaves like a new one: the password taken above is the only one
  // accepted.
  EXPECT_EQ(provider->SignIn("Old Timer", "another password").refusal,
            platform::SignInRefusal::WrongPassword);
  EXPECT_EQ(provider->SignIn("Old Timer", kPassword).userId, "1000000000000042");
}

TEST_F(IdentityProviderTest, TokensVerifyUntilTheyExpireAndNotWhenChanged) {
  auto provider = Open();
  auto ann = provider->SignIn("Ann", kPassword);
  auto who = provider->Verify(ann.accessToken);
  ASSERT_TRUE(who.has_value());
  // The backend knows the provider's user id under this field name, so the two must be equal.
  EXPECT_EQ(who->facebookId, ann.userId);
  EXPECT_EQ(who->name, "Ann");

  // Any changed part fails: the user id, the expiry, the nonce, the signature.
  auto bob = provider->SignIn("Bob", kPassword);
  // Splits a token at its dots. Each round takes the piece before the next dot, and the rest after
  // the last dot is added at the end, so "a.b" gives "a" and "b", and empty pieces are kept.
  auto parts = [](const std::string& t) {
    std::vector<std::string> p;
    std::size_t start = 0, at;
    while ((at = t.find('.', start)) != std::string::npos) {
      p.push_back(t.substr(start, at - start));
      start = at + 1;
    }
    p.push_back(t.substr(start));
    return p;
  };
  // The reverse of parts(): a dot goes before each piece except the first, so an unchanged list
  // gives back the same token.
  auto join = [](const std::vector<std::string>& p) {
    std::string t;
    for (std::size_t i = 0; i < p.size(); ++i) t += (i ? "." : "") + p[i];
    return t;
  };
  auto p = parts(ann.accessToken);
  ASSERT_EQ(p.size(), 5u);
  // Part 0 is the fixed beginning and is left out here; the list of junk below covers it by
  // putting a character in front.
  for (std::size_t i = 1; i < 5; ++i) {
    auto changed = p;
    // The replacements are plausible in themselves, a real account's id and a later expiry, so it
    // is the signature that has to expose them.
    changed[i] =
        i == 1 ? bob.userId : (i == 2 ? std::to_string(ann.expiresAt + 100000) : changed[i]);
    // The nonce and signature get a different first character: an 'a' becomes 'b' and anything
    // else becomes 'a', so the part is sure to change.
    if (i >= 3) changed[i][0] = changed[i][0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(provider->Verify(join(changed))) << "part " << i;
  }
  for (std::string junk : std::vector<std::string>{"", "rsid1", "a.b.c.d.e", ann.accessToken + ".x",
                                                   "x" + ann.accessToken})
    EXPECT_FALSE(provider->Verify(junk)) << junk;
  // A token this installation signed for an account it does not have.
  EXPECT_FALSE(provider->Verify(provider->IssueToken("1999999999999999", now + 60)));

  // The lifetime is 3600 seconds: the token is good at 3599 and refused at exactly 3600, so the
  // expiry second itself no longer counts.
  now += 3599;
  EXPECT_TRUE(provider->Verify(ann.accessToken));
  now += 1;
  EXPECT_FALSE(provider->Verify(ann.accessToken));
}

TEST_F(IdentityProviderTest, TheKeyIsMadeOncePerInstallationAndKeptPrivate) {
  std::string token;
  {
    auto provider = Open();
    token = provider->SignIn("Ann", kPassword).accessToken;
  }
  std::string secret = Secret();
  EXPECT_EQ(secret.size(), 64u);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("backend.sqlite").c_str(), &st), 0);
  // Read and write for the owner, nothing for group and others, because the signing key is stored
  // in this file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(Open()->Verify(token)) << "the reopened file signs with the same key";
  // Opening an existing file must not make a new key, as that would void the tokens already handed
  // out.
  EXPECT_EQ(Secret(), secret);

  // Another installation has its own key, so this token means nothing there.
  ringshot::testing::TempDir other;
  // A different file, so a different key is made, even though the account name used there is the
  // same.
  IdentityProvider elsewhere(other.File("backend.sqlite"));
  ASSERT_TRUE(elsewhere.Ok());
  EXPECT_TRUE(elsewhere.SignIn("Ann", kPassword).error.empty());
  EXPECT_FALSE(elsewhere.Verify(token));
}

TEST_F(IdentityProviderTest, TheBackendSignsInWithItsTokensAndLogsNoSecret) {
  std::vector<std::string> lines;
  engine::Log::SetDevelopment(true);
  // The sink is global and writes to a local vector, so it has to be removed before this test
  // ends; that happens right after the last backend call.
  engine::Log::SetSink([&](bool, std::string_view line) { lines.emplace_back(line); });
  auto provider = Open();
  // The provider is passed for two separate parameters of the engine, and both work on the same
  // database file.
  SqliteBackendEngine backend(dir.File("backend.sqlite"), {}, provider, provider);
  auto ann = provider->SignIn("Ann", kPassword);
  auto login = backend.LoginWithFacebook({"TITLE", ann.accessToken, true, {true, true}});
  ASSERT_TRUE(login.Ok()) << login.error.Report();
  EXPECT_TRUE(login.result->result.newlyCreated);
  auto info = backend.GetAccountInfo(login.result->sessionTicket);
  ASSERT_TRUE(info.Ok());
  EXPECT_EQ(info.result->facebookId, ann.userId);
  // One extra character at the end changes the signature part, which is enough for the backend to
  // refuse the token.
  auto bad = backend.LoginWithFacebook({"TITLE", ann.accessToken + "0", true, {}});
  EXPECT_EQ(bad.error.code, BackendErrorCode::InvalidSocialToken);
  // Two hours, twice the lifetime, so the unchanged token is now refused because of its age.
  now += 7200;
  auto late = backend.LoginWithFacebook({"TITLE", ann.accessToken, true, {}});
  EXPECT_EQ(late.error.code, BackendErrorCode::InvalidSocialToken);
  engine::Log::SetSink(nullptr);
  engine::Log::SetDevelopment(false);

  std::string secret = Secret();
  // The search below proves something only if there is a real key to look for.
  ASSERT_FALSE(secret.empty());
  for (const auto& line : lines) {
    // Neither the key nor the whole token may appear, and the lines include those from the two
    // refused sign-ins.
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find(ann.accessToken), std::string::npos) << line;
  }
}

TEST_F(IdentityProviderTest, ProfilesPicturesAndSharesNeedAValidToken) {
  auto provider = Open();
  auto ann = provider->SignIn("ann", kPassword);
  auto bob = provider->SignIn("Bob", kPassword);

  // "me" stands for the account of the token; with a valid token another account's profile can be
  // asked for by its id.
  auto me = provider->Profile(ann.accessToken, "me");
  EXPECT_EQ(me.userId, ann.userId);
  EXPECT_EQ(me.name, "ann");
  EXPECT_EQ(provider->Profile(ann.accessToken, bob.userId).name, "Bob");
  EXPECT_FALSE(provider->Profile(ann.accessToken, "1000000000000000").error.empty());
  EXPECT_FALSE(provider->Profile("forged", "me").error.empty());

  // The last argument chooses the form of the answer: false gives an address and no image data,
  // true gives the PNG itself.
  auto address = provider->Picture(ann.accessToken, "me", 300, 200, false);
  ASSERT_TRUE(address.error.empty()) << address.error;
  EXPECT_EQ(address.url, "ringshot-identity://picture/" + ann.userId + "?width=300&height=200");
  EXPECT_TRUE(address.png.empty());
  auto picture = provider->Picture(ann.accessToken, "me", 300, 200, true);
  ASSERT_FALSE(picture.png.empty());
  // Fetching by user id takes no token, yet gives the same bytes as the request with one. An
  // unknown id gives no picture.
  EXPECT_EQ(provider->PicturePng(ann.userId, 300, 200), picture.png) << "the same picture served";
  EXPECT_FALSE(provider->PicturePng("nobody", 300, 200));
  // A side of 0 is refused, and so is a width of 2000; the valid token shows that the size is the
  // reason.
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {2000, 10}})
    EXPECT_FALSE(provider->Picture(ann.accessToken, "me", w, h, true).error.empty())
        << w << "x" << h;
  EXPECT_FALSE(provider->Picture("forged", "me", 10, 10, true).error.empty());

  platform::ShareLinkRequest link{"https://example.org/ringshot", "Ringshot", "Play it", ""};
  auto shared = provider->Share(ann.accessToken, link);
  ASSERT_TRUE(shared.error.empty()) << shared.error;
  // The post id starts with the id of the account that shared, followed by an underscore.
  EXPECT_EQ(shared.postId.rfind(ann.userId + "_", 0), 0u);
  // Sharing the same link twice makes two posts, each with its own id.
  EXPECT_NE(provider->Share(ann.accessToken, link).postId, shared.postId);
  EXPECT_FALSE(provider->Share("forged", link).error.empty());
  // The link's scheme is checked, so a link that would run a script instead of opening a page is
  // refused.
  link.contentUrl = "javascript:alert(1)";
  EXPECT_FALSE(provider->Share(ann.accessToken, link).error.empty());
}

TEST(AvatarPicture, IsTheSameForAnAccountAndDecodesToItsSize) {
  std::string png = AvatarPicture::Png("1234567890123456", "zoe", 64, 48);
  // The picture depends only on its arguments, so it can be drawn again on request and need not be
  // stored.
  EXPECT_EQ(png, AvatarPicture::Png("1234567890123456", "zoe", 64, 48));
  // The colour comes from the id; here a change in the last digit is enough for another one.
  EXPECT_NE(AvatarPicture::Colour("1234567890123456"), AvatarPicture::Colour("1234567890123457"));
  std::string error;
  auto image = platform::DecodePicture(png, &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 48);
  auto pixel = [&](int x, int y) {
    // Four bytes per pixel and 64 pixels per row: (32, 46) is pixel 46 * 64 + 32 = 2976 and starts
    // at byte 11904. The fourth byte is the alpha value.
    return &image->rgba[(static_cast<std::size_t>(y) * 64 + x) * 4];
  };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "outside the disc is clear";
  std::uint32_t colour = AvatarPicture::Colour("1234567890123456");
  const std::uint8_t* edge = pixel(32, 46);  // inside the disc, below the letter
  EXPECT_EQ(edge[3], 255);
  // Packs the three bytes as 0xRRGGBB, the form in which Colour() returns them.
  EXPECT_EQ((std::uint32_t{edge[0]} << 16) | (edge[1] << 8) | edge[2], colour);
  // The letter is white: some pixel near the centre is.
  bool white = false;
  // Searches 12 by 12 pixels around the middle of the picture, (32, 24), so the test does not
  // depend on the exact shape of the letter.
  for (int y = 18; y < 30; ++y)
    for (int x = 26; x < 38; ++x) white = white || (pixel(x, y)[0] == 255 && pixel(x, y)[1] == 255);
  EXPECT_TRUE(white);
}

TEST(PngWriter, RoundTripsPixelsAndRefusesWrongSizes) {
  // Wider than one stored deflate block, so the data spans several.
  const int w = 200, h = 90;
  // 200 * 90 * 4 = 72,000 bytes, more than the 65,535 that one stored deflate block can hold.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  // A pattern that does not simply repeat from row to row, so swapped or shifted data would show.
  // It also fills the alpha bytes with varying values, so colours under partly clear pixels must
  // survive unchanged.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  auto image = platform::DecodePicture(EncodePng(w, h, rgba));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, w);
  EXPECT_EQ(image->height, h);
  EXPECT_EQ(image->rgba, rgba);
  // The pixel data must match the size exactly; 5 bytes instead of 72,000 give an empty result
  // rather than a damaged picture. A width of 0 is refused in the same way.
  EXPECT_TRUE(EncodePng(w, h, std::vector<std::uint8_t>(5)).empty());
  EXPECT_TRUE(EncodePng(0, 1, {}).empty());
  std::string error;
  EXPECT_FALSE(platform::DecodePicture("not a picture", &error));
  EXPECT_FALSE(error.empty());
}

// The failure counts stay bounded whatever keys arrive: past the bound the expired keys go, then
// the longest quiet one, and the newest key is always counted.
TEST(AttemptLimiter, WaitsOutTheWindowAndStaysBounded) {
  // Two failures within 60 seconds lock a key, and at most 3 keys are remembered.
  AttemptLimiter limiter(2, 60, 3);
  limiter.Fail("a", 100);
  // One failure is below the limit of two, so there is nothing to wait for.
  EXPECT_EQ(limiter.Wait("a", 100), 0);
  limiter.Fail("a", 110);
  EXPECT_EQ(limiter.Wait("a", 110), 50);  // the first failure leaves the window at 160
  EXPECT_EQ(limiter.Wait("a", 159), 1);
  // At 160 the failure from 100 has left the window; the one from 110 still counts but is not
  // enough alone.
  EXPECT_EQ(limiter.Wait("a", 160), 0);
  limiter.Fail("a", 200);
  limiter.Fail("a", 201);
  // Without this the failures at 200 and 201 would lock the key until 260.
  limiter.Clear("a");
  EXPECT_EQ(limiter.Wait("a", 201), 0) << "a success clears the name";

  // With "a" cleared, these three locked keys fill the table.
  for (const char* key : {"b", "c", "d"}) {
    limiter.Fail(key, 300);
    limiter.Fail(key, 301);
  }
  // The fourth key. At 302 nothing has expired, as failures from 300 last until 360, so a key that
  // is still locked has to go.
  limiter.Fail("e", 302);
  limiter.Fail("e", 302);
  EXPECT_GT(limiter.Wait("e", 302), 0);
  // The three older keys were last seen at the same moment, so the test counts how many are left
  // and does not say which one went.
  int stillCounted = 0;
  for (const char* key : {"b", "c", "d"}) stillCounted += limiter.Wait(key, 302) > 0;
  EXPECT_EQ(stillCounted, 2) << "one key made room for the newest";
}
