/*
 * Runs the two rewarded videos along one path: with no loaded ad the player gets a notice and
 * nothing else happens, otherwise the video's outcome goes to the registered UIManager, which
 * grants the reward only on success.
 */
#include "gameplay/ui_manager.h"

#include <string>

#include "ads/admob_banner.h"
#include "economy/global_values.h"
#include "engine/log.h"
#include "kit/info_popup.h"

// The screens' rewarded videos: the game's own, beside the screens' flow (gameplay/ui_manager.cpp)
// that a field played on its own also runs.
namespace ringshot {

namespace {
void ShowAdsNotReady() {
  if (InfoPopup* popup = InfoPopup::Instance())
    popup->ShowInfo("Advertisement", "Ads Not Ready....Please Try Again Later");
  else
    engine::Log::Error("Advertisement => Ads Not Ready (no info popup)");
}
}  // namespace

void UIManager::WatchAdsForContinue() {
  if (!AdmobBanner::admob || !AdmobBanner::admob->isloaded()) {
    ShowAdsNotReady();
    return;
  }
  AdmobBanner::admob->showrewarded([](bool success) {
    // Looks the manager up when the result arrives instead of capturing this, so a screen
    // destroyed meanwhile is not called.
    if (UIManager::uimanager) UIManager::uimanager->ContinueRewarded(success);
  });
}

void UIManager::Watchadsforcoins() {
  if (!AdmobBanner::admob || !AdmobBanner::admob->isloaded()) {
    ShowAdsNotReady();
    return;
  }
  AdmobBanner::admob->showcoinsReward([](bool success) {
    if (UIManager::uimanager) UIManager::uimanager->CoinsRewarded(success);
  });
}

void UIManager::CoinsRewarded(bool success) {
  if (!success) return;
  int amount = GlobalValues::Instance ? GlobalValues::Instance->adsreward : 0;
  // Calling an empty std::function throws, so without a wallet the amount is only logged.
  if (addCash)
    addCash("CN", amount);
  else
    engine::Log::Debug("Watchadsforcoins => no wallet yet; " + std::to_string(amount) +
                       " coins not credited");
}

}  // namespace ringshot
