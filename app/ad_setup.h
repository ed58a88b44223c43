#pragma once
// The ad network's settings from setup.json's "adNetwork" object, and the controller's start-up
// waits wired to the economy component.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ads/local_ad_network.h"
#include "platform/media/picture_download.h"
#include "platform/media/video_player.h"

namespace ringshot {
class AdmobBanner;
class AssetsManager;
class OurGame;
struct SetupConfig;
}  // namespace ringshot

namespace ringshot::app {

struct AdSetup {
  platform::AdNetworkSettings network;
  bool headless = false;  // "headless": serve the local network in headless runs too
  std::string appKey;     // "appKey", or RINGSHOT_AD_APP_KEY from the environment
};

AdSetup AdSetupFromConfig(const SetupConfig& config, std::uint64_t seed);
// The dump's "ads" object: shows so far, a video ready, and which purposes wait for an answer.
nlohmann::json AdsSnapshot(const AdmobBanner& ads);
void WireAds(AdmobBanner& ads, AssetsManager& assets, const AdSetup& setup);

// The promotion card's players and downloads, and its part of the dump.
void WirePromotion(OurGame& card, platform::VideoPlayerMaker& videos,
                   platform::PictureDownloader& pictures);
nlohmann::json PromoSnapshot(const OurGame& card);

}  // namespace ringshot::app
