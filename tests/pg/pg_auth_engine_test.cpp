// The auth engine's contract on SQLite and PostgreSQL alike.
#include "server/pg/pg_auth_engine.h"

#include <gtest/gtest.h>

#include <memory>

#include "backend/sqlite/sqlite_auth_engine.h"
#include "tests/pg/pg_environment.h"
#include "tests/support/fake_social.h"

namespace ringshot::server::pg {
namespace {
using namespace services;
using namespace ::ringshot::backend;
using testing::Store;

// Runs one long sequence of account checks through the AuthEngine interface, once on SQLite and
// once on PostgreSQL, as the Store parameter selects. Members are built in declaration order, so
// the store location and the fake social service exist before the engine that is given both. The
// test registers tokens on that same social object after the engine is built, and later steps rely
// on the names, links and users left by earlier ones.
class AuthContract : public ::testing::TestWithParam<Store> {
 protected:
  testing::StoreLocation where{GetParam()};
  std::shared_ptr<testing::FakeSocial> social = std::make_shared<testing::FakeSocial>();
  std::unique_ptr<AuthEngine> engine =
      where.kind == Store::Sqlite
          ? std::unique_ptr<AuthEngine>(
                std::make_unique<SqliteAuthEngine>(where.SqliteFile("auth.sqlite"), social))
          : std::make_unique<PgAuthEngine>(where.url, social);
};

TEST_P(AuthContract, UsersProfilesLinksAndTheSignedInUser) {
  ASSERT_TRUE(engine->Ok()) << engine->OpenError();
  social->AddToken("tok", "fb-1", "Ann");
  auto ann = engine->CreateAnonymous();
  auto bob = engine->CreateAnonymous();
  ASSERT_TRUE(ann.value && bob.value) << ann.error << bob.error;
  EXPECT_TRUE(ann.value->isAnonymous);
  EXPECT_NE(ann.value->userId, bob.value->userId);
  EXPECT_FALSE(engine->Find("nobody").value.has_value());

  // The name holds a three-byte UTF-8 character and a single quote, so it comes back equal only if
  // the text reaches the store bound or escaped intact.
  auto named = engine->UpdateProfile(ann.value->userId, {"Ann \xe2\x98\x83 O'Neil", std::nullopt});
  ASSERT_TRUE(named.value) << named.error;
  EXPECT_EQ(named.value->displayName, "Ann \xe2\x98\x83 O'Neil");
  EXPECT_EQ(engine->UpdateProfile(ann.value->userId, {std::nullopt, "https://x/p.png"})
                .value->displayName,
            "Ann \xe2\x98\x83 O'Neil")
      << "an empty field keeps its value";
  EXPECT_FALSE(engine->UpdateProfile(ann.value->userId, {"bad\nname", std::nullopt}).value);
  EXPECT_FALSE(engine->UpdateProfile("nobody", {"x", std::nullopt}).value);

  // This token was not registered with the fake, so the failed attempt must leave ann free to link
  // "tok" next.
  EXPECT_FALSE(engine->Link(ann.value->userId, {kFacebookProvider, "forged"}).value);
  auto linked = engine->Link(ann.value->userId, {kFacebookProvider, "tok"});
  ASSERT_TRUE(linked.value) << linked.error;
  EXPECT_FALSE(linked.value->isAnonymous);
  EXPECT_TRUE(engine->Link(ann.value->userId, {kFacebookProvider, "tok"}).value)
      << "linking again changes nothing";
  EXPECT_FALSE(engine->Link(bob.value->userId, {kFacebookProvider, "tok"}).value)
      << "taken by another user";
  // The second token is valid and its account is held by nobody, so only ann's existing link can
  // cause the refusal.
  social->AddToken("tok2", "fb-2", "Ann two");
  EXPECT_FALSE(engine->Link(ann.value->userId, {kFacebookProvider, "tok2"}).value)
      << "one account per provider";

  // Creating and linking users signs nobody in; only SetSignedIn changes this value, and nullopt
  // clears it.
  EXPECT_FALSE(engine->SignedIn().has_value());
  ASSERT_TRUE(engine->SetSignedIn(bob.value->userId));
  EXPECT_EQ(engine->SignedIn(), bob.value->userId);
  ASSERT_TRUE(engine->SetSignedIn(std::nullopt));
  EXPECT_FALSE(engine->SignedIn().has_value());
}

INSTANTIATE_TEST_SUITE_P(Stores, AuthContract, ::testing::Values(Store::Sqlite, Store::Postgres),
                         testing::StoreName);

}  // namespace
}  // namespace ringshot::server::pg
