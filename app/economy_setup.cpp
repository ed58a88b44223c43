/*
 * Makes the wallet component and ties it to screens, score keeper and ads that already exist, and
 * separately copies seed documents into a store or a journal. The ties run both ways: the wallet
 * is handed raw pointers to labels and panels, while buttons, score keeper and UI manager get
 * callbacks holding a pointer to the wallet. Build therefore needs the screens finished first, and
 * the global values too if the coin offer is to show its amount. The seeding functions share no
 * state with Build and fill gaps only, so repeating them at each start is harmless.
 */
#include "app/economy_setup.h"

#include "ads/admob_banner.h"
#include "backend/document_engine.h"
#include "backend/seed_file.h"
#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/inventory.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "gameplay/score_manager.h"
#include "gameplay/setup_config.h"
#include "gameplay/ui_manager.h"
#include "kit/audio_manager.h"
#include "kit/ui_effects.h"
#include "kit/widget_factory.h"
#include "platform/share_dir.h"
#include "promotion/our_game.h"
#include "services/offline_journal.h"

namespace ringshot::app {

using widgets::OnClick;
using widgets::Part;
using widgets::PartComponent;

namespace {

// The celebration after a grant: sparks over every screen, in the coin's and the balls' colours.
engine::Template Firework(engine::World& world) {
  // The build function runs later, each time the template is used, and holds the world by
  // reference, so the world must outlive the template.
  engine::Template t;
  t.name = "Firework";
  t.build = [&world](engine::GameObject& root) {
    root.AddComponent<engine::Canvas>().sortOrder = 30;
    engine::GameObject& burst = world.CreateObject("Sparks", &root);
    auto& rect = burst.AddComponent<engine::UIRect>();
    rect.offset = {0, -60};
    rect.size = {0, 0};
    auto& sparks = burst.AddComponent<SparkBurst>();
    UiStyle s;
    sparks.colors = {s.coin, s.ballShades[0], s.ballShades[1], s.ballShades[3], s.ballShades[4]};
  };
  return t;
}

// The sound starts before the action, so it is requested even when the action hides the button's
// panel. Buttons wired with plain OnClick get no sound from here.
void Click(engine::GameObject& root, const char* button, std::function<void()> action) {
  OnClick(root, button, [action = std::move(action)] {
    PlayEffect(AudioClip::ButtonClick);
    action();
  });
}

}  // namespace

AssetsManager& EconomySetup::Build(engine::World& world, Screens& s, const SetupConfig& config,
                                   services::DocumentStore& store, platform::LinkOpener* links) {
  // The world owns the component. The store and link opener are borrowed and must outlast it.
  AssetsManager& am = world.CreateObject("AssetsManager").AddComponent<AssetsManager>();
  am.db = &store;
  am.Balls = s.ballCards;
  am.totalcoin = s.coinLabels;
  am.Trophy_text = {s.highScoreLabel, s.highScoreGameOverLabel};
  am.Lowamount = s.lowBalance;
  am.loadingScreen = s.loading;
  am.consentPanel = s.consentPanel;
  am.ratingPrompt = s.ratingPanel;
  am.loadFailedNotice = s.loadFailed;
  am.loadFailedText = s.loadFailedText;
  am.linkOpener = links;
  am.ourGame = s.ourGame;
  if (s.ourGame) s.ourGame->linkOpener = links;
  am.firework = Firework(world);
  // An absent setting leaves the component's own default in place.
  if (config.storeAddress) am.storeAddress = *config.storeAddress;
  if (config.packageId) am.packageId = *config.packageId;

  // The ad component is looked up at each call, not captured, so these hooks can be set before it
  // exists and do nothing once it is gone.
  am.requestInterstitial = [] {
    if (AdmobBanner::admob) AdmobBanner::admob->RequestInterstitial();
  };
  am.rewardedReady = [] { return AdmobBanner::admob && AdmobBanner::admob->isloaded(); };
  // With no ad component, done is dropped uncalled; rewardedReady answers false in that same
  // state.
  am.showStoreReward = [](std::function<void(bool)> done) {
    if (AdmobBanner::admob) AdmobBanner::admob->showshopReward(std::move(done));
  };

  // The handlers outlive this function, so each keeps a copy of this pointer.
  AssetsManager* a = &am;
  Click(*s.consent, "ConsentYesButton", [a] { a->ConsentYes(); });
  Click(*s.consent, "ConsentNoButton", [a] { a->ConsentNo(); });
  Click(*s.consent, "PrivacyButton", [a] { a->OpenPrivacyPolicy(); });
  Click(*s.rating, "RateButton", [a] { a->RateGame(); });
  Click(*s.rating, "RateLaterButton", [a] { a->RateLater(); });
  Click(*s.loadFailed, "LoadRetryButton", [a] { a->RetryLoad(); });
  OnClick(*s.loadFailed, "LoadFailedCloseButton", [a] { a->PlayOffline(); });
  OnClick(*s.lowBalance, "LowBalanceCloseButton", [a] { a->HideLowamount(); });
  Click(*s.store, "BallVideoButton", [a] { a->BuyBottle_ads(); });
  Click(*s.store, "FreeBallButton", [a] { a->BuyBottle_ads(); });
  // A card's refresh ends when the store closes; opening it again looks afresh.
  OnClick(*s.mainMenu, "StoreButton", [cards = s.ballCards] {
    // The card list was copied at wiring, so later changes to it are not seen. Cards still hidden
    // when the handler runs are skipped.
    for (engine::GameObject* card : cards)
      if (auto* inventory = card->GetComponent<Inventory>(); inventory && card->ActiveInHierarchy())
        inventory->checkupdate();
  });

  // Written once: a reward of 50 reads "+50 COINS", and a later change to adsreward does not reach
  // the label.
  if (GlobalValues* gv = GlobalValues::Instance) {
    auto& amount = PartComponent<engine::UIText>(Part(*s.store, "CoinsVideoCard"), "OfferTitle");
    amount.text = "+" + std::to_string(gv->adsreward) + " COINS";
  }

  ScoreManager& score = *s.scoreManager;
  score.creditPickup = [a](std::int32_t amount) { a->AddPickupCoins(amount); };
  score.storeHighScore = [a](std::int32_t best) { a->StoreHighScore(best); };
  score.updatedata = [a] { a->updatedata(); };
  score.showTotalCoin = [a](const std::string& total) {
    for (engine::UIText* label : a->totalcoin)
      if (label) label->text = total;
  };
  s.uiManager->addCash = [a](const std::string& currency, int amount) {
    a->AddCash(currency, amount);
  };
  return am;
}

std::filesystem::path EconomySetup::SeedPath() {
  return platform::ShareDir::File("cloud-seed.json");
}

void EconomySetup::SeedMissing(backend::DocumentEngine& engine,
                               const std::filesystem::path& seedFile) {
  // The missing flag separates an absent file, which gets its own message, from a failed read,
  // which reports the reader's error.
  std::string error;
  bool missing = false;
  auto seed = services::ReadSeedFile(seedFile, &error, &missing);
  if (!seed) {
    engine::Log::Error("ringshot: " + (missing ? "no cloud seed at " + seedFile.string() : error) +
                       "; the store is not seeded");
    return;
  }
  if (!services::WriteMissingSeed(engine, *seed, &error)) engine::Log::Error("ringshot: " + error);
}

void EconomySetup::SeedOfflineCopies(services::OfflineJournal& journal,
                                     const std::filesystem::path& seedFile) {
  // Unlike SeedMissing, a failed read is not logged here.
  std::string error;
  bool missing = false;
  auto seed = services::ReadSeedFile(seedFile, &error, &missing);
  if (!seed) return;  // the server's own documents come when it answers
  // The catalog of balls only: the store and the record need it; the rest (the promoted game)
  // waits for the server.
  for (const auto& doc : *seed)
    if (doc.collection == "Catalog" && !journal.Copy(doc.collection, doc.id))
      journal.SetCopy(doc.collection, doc.id, doc.fields);
}

}  // namespace ringshot::app
