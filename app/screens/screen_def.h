#pragma once
// One screen of the game, as its file under app/screens/ describes it. A new screen is one more
// file defining a ScreenDef, declared here and listed in app/screens.cpp.
#include "app/screens.h"
#include "kit/widget_factory.h"

namespace ringshot::app {

enum class ScreenLayer { Main, Popup };  // the popup layer draws above the main one

struct ScreenDef {
  ScreenLayer layer = ScreenLayer::Main;
  bool shownAtStart = false;
  // The screen's tree of named widgets.
  widgets::Widget (*describe)(const UiStyle& style) = nullptr;
  // Adds the screen's behaviours to the built tree and puts its handles into `screens`.
  void (*attach)(engine::GameObject& root, Screens& screens) = nullptr;
  // Connects the buttons to what they do, once every screen exists. May be null.
  void (*wire)(Screens& screens) = nullptr;
};

extern const ScreenDef kMainMenuScreen;
extern const ScreenDef kModeChooserScreen;
extern const ScreenDef kPlayHudScreen;
extern const ScreenDef kPauseScreen;
extern const ScreenDef kSettingsScreen;
extern const ScreenDef kGameOverScreen;
extern const ScreenDef kStoreScreen;
extern const ScreenDef kLowBalanceScreen;
extern const ScreenDef kConfirmBuyScreen;
extern const ScreenDef kRatingScreen;
extern const ScreenDef kLoadingScreen;
extern const ScreenDef kLoadFailedScreen;
extern const ScreenDef kOfflineMarkScreen;
extern const ScreenDef kConsentScreen;
extern const ScreenDef kInfoPopupScreen;
extern const ScreenDef kQuitScreen;
extern const ScreenDef kLogOutScreen;
extern const ScreenDef kLoginScreen;
extern const ScreenDef kProfileScreen;
extern const ScreenDef kAdOverlayScreen;
extern const ScreenDef kLeaderboardScreen;

// Keeps the in-play score and clock off the field; made after the field's camera.
void AddHudLayout(engine::World& world, Screens& screens);

// The card named `card` under `root` pops in from `from` of its size whenever its screen
// opens; its shadow pops with it, so no full-size shadow shows round a small card.
void PopIn(engine::GameObject& root, const std::string& card, float from);

// A coin: a gold disc with a darker rim, `diameter` across.
widgets::Widget CoinIcon(std::string name, widgets::Place place, const UiStyle& s);

}  // namespace ringshot::app
