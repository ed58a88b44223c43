// The local ad network's overlay, above every other screen: the generated clip, the time left
// and AdCloseButton. Shown and hidden by its AdOverlay, which follows the ad controller.
#include "ads/ad_overlay.h"
#include "ads/admob_banner.h"
#include "app/screens/screen_def.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace ringshot::app {

namespace {

using namespace widgets;

constexpr int kClipParts = 6;

Widget Describe(const UiStyle& s) {
  std::vector<Widget> clip{Image("AdClipGlow", Centre({0, 0}, {300, 300}),
                                 RingOf(s.cool.WithAlpha(0.5f), 10)),
                           Image("AdClipBall", Centre({0, 0}, {96, 96}), Disc(s.warm))};
  for (int i = 0; i < kClipParts; ++i)
    clip.push_back(
        Image("AdClipRing" + std::to_string(i), Centre({0, 0}, {64, 64}), RingOf(s.accent, 10)));
  // The curtain covers the whole window and takes every tap meant for the game under it.
  Fill curtain = Rect(s.panel);
  curtain.raycast = true;
  return Screen("AdOverlayScreen",
                {
                    Image("AdCurtain", Centre({0, 0}, s.backdropSize), curtain),
                    Label("AdTitle", Top({0, 90}, {500, 48}), "", Bold(34, s.text)),
                    Element("AdClip", Centre({0, -40}, {420, 420}), std::move(clip)),
                    Image("AdProgress", Top({0, 190}, {84, 84}), RingOf(s.warm, 8)),
                    Label("AdSponsor", Centre({0, 230}, {500, 40}),
                          "RINGSHOT  -  tap, shoot, survive", Regular(22, s.text)),
                    Label("AdCountdown", Bottom({0, -220}, {500, 44}), "", Bold(28, s.warm)),
                    Element("AdCloseArea", Bottom({0, -120}, {340, 100}),
                            {
                                Button("AdCloseButton", Centre({0, 0}, {300, 84}), "Close",
                                       {s.secondary, s.text, 30}),
                            }),
                });
}

void Attach(engine::GameObject& root, Screens& out) {
  // The overlay's root is hidden most of the time; its follower lives on an object that stays up.
  auto& overlay = root.GetWorld().CreateObject("AdOverlay").AddComponent<AdOverlay>();
  overlay.screen = &root;
  overlay.title = &PartComponent<engine::UIText>(root, "AdTitle");
  overlay.countdown = &PartComponent<engine::UIText>(root, "AdCountdown");
  overlay.progress = &PartComponent<engine::UIImage>(root, "AdProgress");
  overlay.closeButton = &Part(root, "AdCloseArea");
  overlay.closeLabel = &PartComponent<engine::UIText>(Part(root, "AdCloseButton"), "Label");
  for (int i = 0; i < kClipParts; ++i)
    overlay.clipParts.push_back(&Part(root, "AdClipRing" + std::to_string(i)));
  overlay.clipColors = {engine::Color::Rgb(0x35c7ff), engine::Color::Rgb(0xff5a7a),
                        engine::Color::Rgb(0xffb23e), engine::Color::Rgb(0x7ed957),
                        engine::Color::Rgb(0xb15eff)};
  // A tap on the ad is the ad's: it fires nothing, and a press begun on it fires nothing when
  // the ad has gone either.
  PartComponent<engine::UIImage>(root, "AdCurtain").takesPress = true;
  out.adOverlay = &overlay;
  OnClick(root, "AdCloseButton", [] {
    if (AdmobBanner::admob) AdmobBanner::admob->CloseAd();
  });
}

}  // namespace

const ScreenDef kAdOverlayScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
