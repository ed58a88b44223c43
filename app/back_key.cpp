#include "app/back_key.h"

#include "ads/ad_overlay.h"
#include "ads/admob_banner.h"
#include "app/screens.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace ringshot::app {

namespace {

bool Shown(const engine::GameObject* screen) { return screen && screen->ActiveInHierarchy(); }

// The close control of each panel, the topmost first: a press does what that control does, so
// the back key never finds a way round what a panel's own button would do.
const char* const kCloseButtons[] = {
    "PopupOkButton",       "LoginCloseButton",      "QuitNoButton",     "LogOutNoButton",
    "LaterButton",         "LowBalanceCloseButton", "RateLaterButton",  "LoadFailedCloseButton",
    "CloseSettingsButton", "CloseModeButton",       "StoreCloseButton", "LeaderboardCloseButton",
    "ResumeButton",        "GameOverMenuButton",    "PauseButton",
};

}  // namespace

void BackKey::Awake() {
  world().ui().keyPass = [this] {
    if (world().input().KeyDown("escape")) Back();
  };
}

void BackKey::OnDestroy() { world().ui().keyPass = nullptr; }

bool BackKey::Back() {
  if (!screens) return false;
  // An ad is above everything: the key closes it once it may be closed, and while it is up it
  // reaches nothing under it (no pause behind an interstitial, no menu behind a continue video).
  const bool adUp = (screens->adOverlay && screens->adOverlay->Shown()) ||
                    (AdmobBanner::admob &&
                     AdmobBanner::admob->Overlay().kind != platform::AdOverlayState::Kind::None);
  if (adUp) {
    engine::GameObject* close = world().ui().FindVisibleButton("AdCloseButton");
    if (!close) return false;
    close->GetComponent<engine::UIButton>()->Click();
    return true;
  }
  // The consent question must be answered, and the loading screen takes every input.
  if (Shown(screens->consent)) return false;
  engine::UISystem& ui = world().ui();
  for (const char* name : kCloseButtons) {
    engine::GameObject* button = ui.FindVisibleButton(name);
    if (!button) continue;
    if (Shown(screens->loading) && name != std::string_view("PopupOkButton") &&
        name != std::string_view("LoadFailedCloseButton"))
      return false;
    button->GetComponent<engine::UIButton>()->Click();
    return true;
  }
  if (Shown(screens->loading)) return false;
  if (Shown(screens->mainMenu) && ui.FindVisibleButton("PlayButton") && screens->quit) {
    screens->quit->SetActive(true);
    return true;
  }
  return false;
}

}  // namespace ringshot::app
