/*
 * Connects the ad controller and the promotion card to the rest of the app and reports their state
 * as JSON. Settings start from the defaults in AdSetup and are overridden key by key from the
 * config, so a bad entry costs only itself. WireAds then hands the result to the controller, and
 * the two snapshot functions only read.
 */
#include "app/ad_setup.h"

#include <cstdlib>

#include "ads/admob_banner.h"
#include "economy/assets_manager.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "gameplay/setup_config.h"
#include "promotion/our_game.h"

namespace ringshot::app {

AdSetup AdSetupFromConfig(const SetupConfig& config, std::uint64_t seed) {
  AdSetup out;
  // Folds both halves of the seed into 32 bits, so the high half counts too: 0x100000005 gives 5 ^
  // 1 = 4, then 5. The sum is unsigned and wraps.
  out.network.seed = static_cast<std::uint32_t>(seed ^ (seed >> 32)) + 1;
  auto it = config.raw.find("adNetwork");
  if (it == config.raw.end()) return out;
  const nlohmann::json& j = *it;
  if (!j.is_object()) {
    engine::Log::Error("setup: \"adNetwork\" is not an object; using the default ad network");
    return out;
  }
  // A missing key keeps the default silently; a value of the wrong type keeps it and logs an
  // error.
  auto number = [&](const char* key, double& into) {
    auto v = j.find(key);
    if (v == j.end()) return;
    if (v->is_number())
      into = v->get<double>();
    else
      engine::Log::Error(std::string("setup: adNetwork.") + key + " is not a number; keeping " +
                         std::to_string(into));
  };
  number("fillRate", out.network.fillRate);
  number("loadLatency", out.network.loadLatency);
  number("videoLength", out.network.videoLength);
  number("interstitialLength", out.network.interstitialLength);
  number("showFailRate", out.network.showFailRate);
  if (auto v = j.find("headless"); v != j.end() && v->is_boolean()) out.headless = v->get<bool>();
  if (auto v = j.find("appKey"); v != j.end() && v->is_string()) out.appKey = v->get<std::string>();
  // A non-empty environment value replaces the file's key; an empty one leaves it.
  if (const char* env = std::getenv("RINGSHOT_AD_APP_KEY"); env && *env) out.appKey = env;
  return out;
}

nlohmann::json AdsSnapshot(const AdmobBanner& ads) {
  const char* overlay = "none";
  switch (ads.Overlay().kind) {
    case platform::AdOverlayState::Kind::Interstitial: overlay = "interstitial"; break;
    case platform::AdOverlayState::Kind::Rewarded: overlay = "rewarded"; break;
    case platform::AdOverlayState::Kind::None: break;
  }
  // A pending entry is true while that purpose's slot holds a callback.
  return {{"interstitialShown", ads.interstitialShown},
          {"startRequested", ads.startRequestMade},
          {"overlay", overlay},
          {"rewardedShown", ads.rewardedShown},
          {"ready", ads.isloaded()},
          {"pending",
           {{"coins", static_cast<bool>(ads.pendingCallback_coins)},
            {"continue", static_cast<bool>(ads.pendingCallback)},
            {"store", static_cast<bool>(ads.pendingCallback_store)}}}};
}

// Call this before the controller's Start, which passes YOUR_APP_KEY to the SDK.
void WireAds(AdmobBanner& ads, AssetsManager& assets, const AdSetup& setup) {
  ads.YOUR_APP_KEY = setup.appKey;
  ads.consentSetUp = [] { return AssetsManager::HaveSetupConsent(); };
  // The wait keeps this pointer, so assets must live as long as the controller may poll it.
  AssetsManager* am = &assets;
  ads.playerDataReady = [am] {
    // With no loading screen, only the inventory is waited for.
    bool loadingOff = !am->loadingScreen || !am->loadingScreen->ActiveSelf();
    return loadingOff && am->inventoryloaded;
  };
}

void WirePromotion(OurGame& card, platform::VideoPlayerMaker& videos,
                   platform::PictureDownloader& pictures) {
  // Only addresses are stored; both objects must outlive the card's use of them.
  card.videoMaker = &videos;
  card.downloader = &pictures;
}

nlohmann::json PromoSnapshot(const OurGame& card) {
  return {{"shown", card.gameObject().ActiveInHierarchy()},
          {"name", card.gameName},
          {"index", card.index},
          {"label", card.gamename ? card.gamename->text : std::string()},
          {"videoPlaying", card.VideoPlaying()},
          {"iconLoaded", card.IconLoaded()}};
}

}  // namespace ringshot::app
