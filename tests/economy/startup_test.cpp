// Start-up: the launch counter, the consent question, the loading screen, the rating prompt and
// the retry when the player's data cannot be loaded.
#include <gtest/gtest.h>

#include "economy/pref_manager.h"
#include "platform/prefs/player_prefs.h"
#include "tests/economy/economy_world.h"

namespace ringshot {
namespace {

using services::FieldMap;
using testing::EconomyOptions;
using testing::EconomyWorld;

// Runs one launch until the loading screen has gone and the rating prompt had its chance.
bool Launch(EconomyOptions o = {}) {
  // The launch counter has to carry over from one call to the next, so the preferences must
  // outlive each world. The options are a copy, and the caller's stay as they were.
  o.keepPrefs = true;
  EconomyWorld w(o);
  // The empty Purchase map matters: a record without that field would set off the default-ball
  // grant and a longer load.
  w.PutRecord(FieldMap{{"TotalCoin", "10"}, {"Purchase", FieldMap{}}});
  EXPECT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
  // A condition that is never true turns RunUntil into a plain wait, here 40 frames. Its false
  // result is expected and ignored.
  w.RunUntil([] { return false; }, 40);
  return w.rating->gameObject().ActiveSelf();
}

TEST(StartupTest, TheLaunchCounterOffersTheRatingPromptFromTheSixthLaunch) {
  platform::PlayerPrefs::Close();
  // Launch waits for the loading screen to go, and an open consent question would hold it, so the
  // answer is stored first.
  PrefManager::SetBool(PrefKeys::ConsentActive, true);
  for (int launch = 1; launch <= 6; ++launch) {
    bool offered = Launch();
    // The first launch stores 0, so launch n stores n - 1. The sixth stores 5, the first count at
    // which the prompt is offered.
    EXPECT_EQ(PrefManager::GetInt(PrefKeys::Opening, -1), launch - 1) << launch;
    EXPECT_EQ(offered, launch == 6) << launch;
  }
}

TEST(StartupTest, LaterOffersItAgainFiveLaunchesOnAndRatingEndsIt) {
  platform::PlayerPrefs::Close();
  PrefManager::SetBool(PrefKeys::ConsentActive, true);
  // One launch short of the threshold: the next one counts up to 5 and offers the prompt.
  PrefManager::SetInt(PrefKeys::Opening, 4);
  {
    EconomyOptions o;
    o.keepPrefs = true;
    EconomyWorld w(o);
    w.PutRecord(FieldMap{{"TotalCoin", "10"}, {"Purchase", FieldMap{}}});
    ASSERT_TRUE(w.RunUntil([&] { return w.rating->gameObject().ActiveSelf(); }));
    w.assets->RateLater();
    EXPECT_EQ(PrefManager::GetInt(PrefKeys::Opening, -1), 0);
    // The prompt gets up to 30 frames to close, so it need not be gone when RateLater returns.
    EXPECT_TRUE(w.RunUntil([&] { return !w.rating->gameObject().ActiveSelf(); }, 30));
  }
  // RateLater put the count back to 0, so these launches store 1 to 5 and only the last reaches
  // the threshold.
  for (int launch = 1; launch <= 5; ++launch) EXPECT_EQ(Launch(), launch == 5) << launch;
  {
    EconomyOptions o;
    o.keepPrefs = true;
    EconomyWorld w(o);
    // The package id ends up in the store link checked below. The prompt of the fifth launch was
    // left unanswered, so it has to be offered again on this one, with the count already past 5.
    w.assets->packageId = "org.example.ringshot";
    w.PutRecord(FieldMap{{"TotalCoin", "10"}, {"Purchase", FieldMap{}}});
    ASSERT_TRUE(w.RunUntil([&] { return w.rating->gameObject().ActiveSelf(); }));
    w.assets->RateGame();
    EXPECT_EQ(w.links.opened,
              std::vector<std::string>{
                  "https://play.google.com/store/apps/details?id=org.example.ringshot"});
    EXPECT_EQ(PrefManager::GetInt(PrefKeys::Rated), 1);
  }
  // Rated was stored by the previous world, so this also shows that the flag lasts across
  // launches.
  EXPECT_FALSE(Launch());
}

TEST(StartupTest, ConsentIsAskedOnceAndHoldsTheLoadingScreenUntilAnswered) {
  platform::PlayerPrefs::Close();
  {
    EconomyOptions o;
    o.consentAnswered = false;
    o.keepPrefs = true;
    EconomyWorld w(o);
    ASSERT_TRUE(w.RunUntil([&] { return w.consent->gameObject().ActiveSelf(); }, 5));
    // The open question stops game time, while the load awaited next must still finish. Only the
    // loading screen's own delay, which runs on game time, is held.
    EXPECT_EQ(w.world->clock().timeScale, 0);
    ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
    w.RunUntil([] { return false; }, 300);  // 10 s: game time stands still
    EXPECT_TRUE(w.loading->ActiveSelf());
    w.assets->OpenPrivacyPolicy();
    EXPECT_EQ(w.links.opened, std::vector<std::string>{w.values->Privacypolicy});
    EXPECT_TRUE(w.consent->gameObject().ActiveSelf()) << "the panel stays";
    w.assets->ConsentNo();
    EXPECT_EQ(w.world->clock().timeScale, 1);
    EXPECT_EQ(w.requestedInterstitials, 1);
    // Having answered and having agreed are kept apart: a No makes the first true and leaves the
    // second false, which is how a refusal avoids being asked about again.
    EXPECT_TRUE(AssetsManager::HaveSetupConsent());
    EXPECT_FALSE(AssetsManager::ConsentActive());
    // The four-second delay starts to run only when the answer restarts game time: 120 frames,
    // with five to spare.
    EXPECT_TRUE(w.RunUntil([&] { return !w.loading->ActiveSelf(); }, 4 * 30 + 5));
    EXPECT_FALSE(w.consent->gameObject().ActiveSelf());
  }
  EconomyOptions o;
  // The option again says unanswered, so only the answer stored by the first world can keep the
  // panel away.
  o.consentAnswered = false;
  o.keepPrefs = true;
  EconomyWorld w(o);
  ASSERT_TRUE(w.RunUntil([&] { return !w.loading->ActiveSelf(); }));
  // Interstitials are requested by answering the question, so a launch that does not ask requests
  // none.
  EXPECT_EQ(w.requestedInterstitials, 0);
  EXPECT_FALSE(w.consent->gameObject().ActiveSelf()) << "never asked again, whichever the answer";
}

TEST(StartupTest, TheLoadingScreenStaysFourSecondsAtFirstAndHalfASecondOnLaterLoads) {
  EconomyWorld w;
  w.PutRecord(FieldMap{{"TotalCoin", "500"}, {"Purchase", FieldMap{{"Balls", FieldMap{}}}}});
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
  int frames = 0;
  // The cap of 300 frames ends the loop if the screen never goes, and the frame check below then
  // fails.
  while (w.loading->ActiveSelf() && frames < 300) {
    w.world->Tick();
    ++frames;
  }
  EXPECT_NEAR(frames, 4 * 30, 1);
  // The first load shortens the delay for those that follow: at 30 frames a second, 0.5 s gives
  // the 15 frames expected at the end.
  EXPECT_FLOAT_EQ(w.values->loadingtime, 0.5f);

  w.assets->BuyBottle(50, 2);
  // Wait for the reload to clear inventoryloaded before waiting for it to be set. Otherwise the
  // flag from the first load would satisfy the next line at once and the frames would be counted
  // from the wrong moment.
  ASSERT_TRUE(w.RunUntil([&] { return w.loading->ActiveSelf() && !w.assets->inventoryloaded; }));
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
  frames = 0;
  while (w.loading->ActiveSelf() && frames < 300) {
    w.world->Tick();
    ++frames;
  }
  EXPECT_NEAR(frames, 15, 1);
}

TEST(StartupTest, DataThatCannotBeLoadedOffersARetryAndPlayStaysPossible) {
  EconomyOptions o;
  o.catalog = {};  // the catalog is missing
  EconomyWorld w(o);
  ASSERT_TRUE(w.RunUntil([&] { return w.loadFailed->ActiveSelf(); }, 30));
  EXPECT_FALSE(w.loading->ActiveSelf());
  EXPECT_EQ(w.assets->loadFailedText->text, AssetsManager::kLoadFailedMessage);

  // The catalog is written straight to the engine beneath the store, so it is in place before the
  // retry reads it.
  w.embedded->Engine().Write("Catalog", "Items", EconomyOptions::DefaultCatalog(),
                             services::WriteMode::Set);
  w.assets->RetryLoad();
  // The panels swap inside RetryLoad itself, before any frame has run or any answer has come.
  EXPECT_FALSE(w.loadFailed->ActiveSelf());
  EXPECT_TRUE(w.loading->ActiveSelf());
  EXPECT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
  EXPECT_FALSE(w.loadFailed->ActiveSelf());
}

TEST(StartupTest, AStoreThatNeverAnswersOffersTheRetryAfterAWhile) {
  EconomyWorld w;
  w.store->HangNext();  // the catalog read
  // The limit is read from the component, so the test follows a changed value. It checks one
  // second before the limit, then allows two seconds for the retry panel to appear.
  int seconds = static_cast<int>(w.assets->loadRetrySeconds);
  w.RunUntil([] { return false; }, (seconds - 1) * 30);
  EXPECT_FALSE(w.loadFailed->ActiveSelf());
  EXPECT_TRUE(w.loading->ActiveSelf());
  EXPECT_TRUE(w.RunUntil([&] { return w.loadFailed->ActiveSelf(); }, 2 * 30));
  EXPECT_FALSE(w.loading->ActiveSelf());
  // The held answer is let through while the world still exists, so that its callback does not
  // outlive the objects it uses.
  w.store->Release();
  w.Settle();
}

TEST(StartupTest, BeforeTheSignInNothingSyncsAndTheLaunchIsStillCounted) {
  platform::PlayerPrefs::Close();
  EconomyOptions o;
  o.signedIn = false;
  o.keepPrefs = true;
  EconomyWorld w(o);
  // Two seconds are ample for a sync to show itself if one had started without a player.
  w.RunUntil([] { return false; }, 60);
  EXPECT_FALSE(w.assets->inventoryloaded);
  EXPECT_FALSE(w.RecordExists());
  // The stored 0 marks a first launch, where the default of -1 would mean that nothing was
  // counted.
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::Opening, -1), 0);
  w.SignIn();
  EXPECT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded; }));
  EXPECT_TRUE(w.RecordExists());
}

}  // namespace
}  // namespace ringshot
