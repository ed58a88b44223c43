#include "app/economy_setup.h"

#include <fstream>
#include <sstream>

#include "ads/admob_banner.h"
#include "promotion/our_game.h"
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
#include "services/document_store.h"
#include "services/sqlite_document_engine.h"
#include "services/value_json.h"

namespace ringshot::app {

using widgets::OnClick;
using widgets::Part;
using widgets::PartComponent;

namespace {

// The celebration after a grant: sparks over every screen, in the coin's and the balls' colours.
engine::Template Firework(engine::World& world) {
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

void Click(engine::GameObject& root, const char* button, std::function<void()> action) {
  OnClick(root, button, [action = std::move(action)] {
    PlayEffect(AudioClip::ButtonClick);
    action();
  });
}

}  // namespace

AssetsManager& EconomySetup::Build(engine::World& world, Screens& s, const SetupConfig& config,
                                   services::DocumentStore& store, platform::LinkOpener* links) {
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
  if (config.storeAddress) am.storeAddress = *config.storeAddress;
  if (config.packageId) am.packageId = *config.packageId;

  am.requestInterstitial = [] {
    if (AdmobBanner::admob) AdmobBanner::admob->RequestInterstitial();
  };
  am.rewardedReady = [] { return AdmobBanner::admob && AdmobBanner::admob->isloaded(); };
  am.showStoreReward = [](std::function<void(bool)> done) {
    if (AdmobBanner::admob) AdmobBanner::admob->showshopReward(std::move(done));
  };

  AssetsManager* a = &am;
  Click(*s.consent, "ConsentYesButton", [a] { a->ConsentYes(); });
  Click(*s.consent, "ConsentNoButton", [a] { a->ConsentNo(); });
  Click(*s.consent, "PrivacyButton", [a] { a->OpenPrivacyPolicy(); });
  Click(*s.rating, "RateButton", [a] { a->RateGame(); });
  Click(*s.rating, "RateLaterButton", [a] { a->RateLater(); });
  Click(*s.loadFailed, "LoadRetryButton", [a] { a->RetryLoad(); });
  OnClick(*s.lowBalance, "LowBalanceCloseButton", [a] { a->HideLowamount(); });
  Click(*s.store, "BallVideoButton", [a] { a->BuyBottle_ads(); });
  Click(*s.store, "FreeBallButton", [a] { a->BuyBottle_ads(); });
  // A card's refresh ends when the store closes; opening it again looks afresh.
  OnClick(*s.mainMenu, "StoreButton", [cards = s.ballCards] {
    for (engine::GameObject* card : cards)
      if (auto* inventory = card->GetComponent<Inventory>(); inventory && card->ActiveInHierarchy())
        inventory->checkupdate();
  });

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
  s.uiManager->addCash = [a](const std::string& currency, int amount) { a->AddCash(currency, amount); };
  return am;
}

std::filesystem::path EconomySetup::SeedPath() {
  std::filesystem::path source = std::filesystem::path(RINGSHOT_SOURCE_DIR) / "data" / "cloud-seed.json";
  if (std::filesystem::exists(source)) return source;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (auto candidate : {exe.parent_path() / "data" / "cloud-seed.json", exe.parent_path() / "cloud-seed.json"})
      if (std::filesystem::exists(candidate)) return candidate;
  }
  return source;
}

void EconomySetup::SeedMissing(services::DocumentEngine& engine, const std::filesystem::path& seedFile) {
  std::ifstream in(seedFile, std::ios::binary);
  if (!in) {
    engine::Log::Error("ringshot: no cloud seed at " + seedFile.string() + "; the store starts empty");
    return;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    engine::Log::Error("ringshot: " + seedFile.string() + " is not a JSON object of collections; not seeded");
    return;
  }
  // "file://./X" names a file shipped next to the seed: the stored link is absolute.
  std::error_code ec;
  std::string here = std::filesystem::absolute(seedFile.parent_path(), ec).lexically_normal().string();
  // Walked with a list of its own, not by recursion: a deeply nested file is refused by the
  // depth check further on instead of overflowing the stack here.
  std::vector<nlohmann::json*> todo{&json};
  while (!todo.empty()) {
    nlohmann::json& node = *todo.back();
    todo.pop_back();
    if (node.is_string()) {
      const std::string& text = node.get_ref<const std::string&>();
      if (text.rfind("file://./", 0) == 0) node = "file://" + here + "/" + text.substr(9);
    } else if (node.is_structured()) {
      for (auto& child : node) todo.push_back(&child);
    }
  }
  std::vector<services::DocumentWriteRequest> writes;
  for (const auto& [collection, documents] : json.items()) {
    if (!documents.is_object()) continue;
    for (const auto& [id, fieldsJson] : documents.items()) {
      if (!services::CheckDocumentPath(collection, id).empty()) continue;
      auto present = engine.Read(collection, id);
      if (!present.Ok() || present.fields) continue;  // there, or unreadable: leave it alone
      std::string why;
      auto fields = services::FieldMapFromJson(fieldsJson, &why);
      if (!fields) {
        engine::Log::Error("ringshot: " + seedFile.string() + ": " + collection + "/" + id + ": " + why);
        continue;
      }
      writes.push_back({collection, id, std::move(*fields), services::WriteMode::Set});
    }
  }
  if (writes.empty()) return;
  auto outcome = engine.WriteAll(writes);
  if (!outcome.Ok()) engine::Log::Error("ringshot: seeding the cloud store failed: " + outcome.error);
}

}  // namespace ringshot::app
