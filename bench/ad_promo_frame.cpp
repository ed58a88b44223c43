// Main-thread cost of the ads and the promotion card, each run beside its anchor (the same world
// without them) in the same run:
//  - the card playing its clip (FFmpeg decodes on its worker) with an icon download that never
//    answers: goal <= 1 ms of main-thread time a frame; goal_ratio = median / 1000 us.
//  - an interstitial up in the overlay: goal 30 fps, so goal_ratio = median / 33,333 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "ads/ad_overlay.h"
#include "ads/admob_banner.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "platform/media/picture_download.h"
#include "platform/platform_factory.h"
#include "platform/share_dir.h"
#include "promotion/our_game.h"

using namespace ringshot;

namespace {

double Median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Times `tick` only; `pauseMs` of real time passes untimed between frames.
template <class Tick>
double MedianFrameUs(Tick tick, int frames, int pauseMs = 0) {
  std::vector<double> samples;
  for (int i = 0; i < frames; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    tick();
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return Median(samples);
}

void BM_PromoCardFrame(benchmark::State& state) {
  platform::PlatformFactory desktop(
      platform::PlatformOptions{platform::PlatformForm::Desktop, platform::SoundProbe{}});
  auto videos = desktop.MakeVideoPlayers();
  double withCard = 0, anchor = 0;
  for (auto _ : state) {
    engine::World world;
    platform::ScriptedPictureDownloader silent;  // never answers
    auto& object = world.CreateObject("OurGameCard");
    object.SetActive(false);
    auto& card = object.AddComponent<OurGame>();
    card.image = &world.CreateObject("PromoClip", &object).AddComponent<engine::UIImage>();
    card.videoMaker = videos.get();
    card.downloader = &silent;
    card.imageurl =
        "file://" + (platform::ShareDir::Locate() / "promo" / "orbit-dash.mkv").string();
    object.SetActive(true);
    // Real frames at 30 a second, so the worker's pace is the clip's.
    auto paced = [&] {
      world.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    for (int i = 0; i < 30 && !card.VideoPlaying(); ++i) paced();
    withCard = MedianFrameUs([&] { world.Tick(); }, 300, 2);
    engine::World bare;
    anchor = MedianFrameUs([&] { bare.Tick(); }, 300, 2);
    state.counters["video_playing"] = card.VideoPlaying() ? 1 : 0;
  }
  state.counters["median_us"] = withCard;
  state.counters["anchor_us"] = anchor;
  state.counters["goal_ratio"] = withCard / 1000.0;
}
BENCHMARK(BM_PromoCardFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InterstitialFrame(benchmark::State& state) {
  double withAd = 0, anchor = 0;
  for (auto _ : state) {
    engine::World world;
    platform::AdNetworkSettings settings;
    settings.loadLatency = 0;
    settings.interstitialLength = 1000;
    platform::PlatformFactory desktop(
        platform::PlatformOptions{platform::PlatformForm::Desktop, platform::SoundProbe{}});
    auto sdk = desktop.MakeAdSdk(settings);
    auto& ads = world.CreateObject("Ads").AddComponent<AdmobBanner>(*sdk);
    auto& screen = world.CreateObject("AdScreen");
    auto& overlay = world.CreateObject("AdOverlay").AddComponent<AdOverlay>();
    overlay.screen = &screen;
    for (int i = 0; i < 6; ++i) overlay.clipParts.push_back(&world.CreateObject("Ring", &screen));
    ads.RequestInterstitial();
    world.Tick();
    ads.RequestInterstitial();
    world.Tick();
    state.counters["overlay_shown"] = overlay.Shown() ? 1 : 0;
    withAd = MedianFrameUs([&] { world.Tick(); }, 2000);
    engine::World bare;
    anchor = MedianFrameUs([&] { bare.Tick(); }, 2000);
    AdmobBanner::admob = nullptr;
  }
  state.counters["median_us"] = withAd;
  state.counters["anchor_us"] = anchor;
  state.counters["goal_ratio"] = withAd / 33333.0;
}
BENCHMARK(BM_InterstitialFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
