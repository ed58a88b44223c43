#include "ads/ad_overlay.h"

#include <cmath>
#include <string>

#include "ads/admob_banner.h"
#include "engine/clock.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace ringshot {

using Kind = platform::AdOverlayState::Kind;

void AdOverlay::LateUpdate() {
  AdmobBanner* ads = AdmobBanner::admob;
  platform::AdOverlayState state = ads ? ads->Overlay() : platform::AdOverlayState{};
  if (state.kind == Kind::None) {
    if (m_shown) Close();
    return;
  }
  if (!m_shown) Open();
  bool rewarded = state.kind == Kind::Rewarded;
  int left = static_cast<int>(std::ceil(state.length - state.elapsed - 1e-5));
  if (left < 0) left = 0;
  if (title) title->text = rewarded ? "REWARDED VIDEO" : "ADVERTISEMENT";
  if (countdown) {
    if (left > 0)
      countdown->text =
          rewarded ? "Reward in " + std::to_string(left) + " s" : std::to_string(left);
    else
      countdown->text = rewarded ? "Reward earned!" : "";
  }
  if (progress)
    progress->fillAmount = state.length > 0 ? static_cast<float>(state.elapsed / state.length) : 1;
  // An interstitial can be closed once it has played; a rewarded video at any time, but closed
  // early it pays nothing, and the label says so.
  bool closable = rewarded || state.finished();
  if (closeButton) closeButton->SetActive(closable);
  if (closeLabel) closeLabel->text = rewarded && !state.finished() ? "Skip (no reward)" : "Close";
  DrawClip(state.elapsed);
}

void AdOverlay::Open() {
  m_shown = true;
  if (screen) screen->SetActive(true);
  // The run, the continue countdown and the game's waits stand still while an ad plays.
  world().clock().Hold(this);
}

void AdOverlay::Close() {
  m_shown = false;
  if (screen) screen->SetActive(false);
  // The ad's own hold goes; game time runs again only if nothing else (a pause) holds it.
  world().clock().Release(this);
}

void AdOverlay::DrawClip(double t) {
  const float pi = 3.14159265f;
  int n = static_cast<int>(clipParts.size());
  for (int i = 0; i < n; ++i) {
    engine::GameObject* part = clipParts[i];
    if (!part) continue;
    float phase =
        static_cast<float>(t) * 1.6f + 2 * pi * static_cast<float>(i) / static_cast<float>(n);
    float radius = 120 + 30 * std::sin(static_cast<float>(t) * 2.1f + static_cast<float>(i));
    if (auto* rect = part->GetComponent<engine::UIRect>())
      rect->offset = {radius * std::cos(phase), radius * std::sin(phase)};
    float s = 0.8f + 0.25f * std::sin(static_cast<float>(t) * 3 + static_cast<float>(i));
    part->SetLocalScale({s, s});
    if (!clipColors.empty())
      if (auto* image = part->GetComponent<engine::UIImage>())
        image->color = clipColors[(static_cast<std::size_t>(t * 2) + static_cast<std::size_t>(i)) %
                                  clipColors.size()];
  }
}

}  // namespace ringshot
