// The main menu: the title, the best score and the balance, play (which opens the mode chooser),
// settings, the store and the leaderboard.
#include "app/screens/screen_def.h"
#include "gameplay/ui_manager.h"
#include "kit/animated_panel.h"
#include "kit/audio_manager.h"
#include "promotion/our_game.h"

namespace ringshot::app {

namespace {

using namespace widgets;

// A card's shadow is a sibling drawn beneath it: it comes and goes with the card.
class ShadowFollowsCard : public engine::Component {
 public:
  engine::GameObject* shadow = nullptr;
  void OnEnable() override {
    if (shadow) shadow->SetActive(true);
  }
  void OnDisable() override {
    if (shadow) shadow->SetActive(false);
  }
};

Widget Describe(const UiStyle& s) {
  // A "sliders" icon: three rails with their knobs.
  std::vector<Widget> sliders;
  for (int i = 0; i < 3; ++i) {
    float y = -14.0f + 14.0f * static_cast<float>(i);
    sliders.push_back(IconBar({0, y}, {38, 5}, s.text.WithAlpha(0.85f)));
    sliders.push_back(IconDot({i == 1 ? 9.0f : -9.0f, y}, 12, s.text));
  }
  // The store: a coin over its name.
  std::vector<Widget> coins{
      CoinIcon("Coin", Centre({0, -11}, {28, 28}), s),
      Label("Caption", Centre({0, 16}, {64, 22}), "SHOP", Bold(16, s.darkText)),
  };
  // The leaderboard: a podium.
  std::vector<Widget> podium{
      IconBar({-13, 6}, {10, 18}, s.text.WithAlpha(0.85f)),
      IconBar({0, 0}, {10, 30}, s.text),
      IconBar({13, 9}, {10, 12}, s.text.WithAlpha(0.85f)),
  };
  // The field's first two circles show between the title and the play button.
  return Screen(
      "MainMenu",
      {
          // The title sits below and between the corner buttons (they reach 91 px down and to 17 px
          // of the middle of either half), clear of both.
          Label("Title", Top({0, 128}, {340, s.titleFontSize * 1.1f}), "RINGSHOT",
                Bold(s.titleFontSize * 0.9f, s.text)),
          Image("TitleAccent", Top({0, 168}, {120, 6}), Rounded(s.accent).Corner(3)),
          Label("Tagline", Top({0, 193}, {480, 30}), "Hold to fire. Slip past the shields.",
                Regular(22, s.mutedText)),
          Image("BestPill", Bottom({-126, -62}, {236, 66}),
                Rounded(s.panel.WithAlpha(0.92f)).Corner(33),
                {
                    IconDot({-82, 0}, 40, s.warm),
                    Label("Star", Centre({-82, 1}, {40, 40}), "\u2605", Bold(24, s.darkText)),
                    Label("BestCaption", Centre({-26, 0}, {64, 30}), "BEST", Bold(20, s.warm)),
                    Label("BestValue", Centre({56, 0}, {100, 44}), "0", Bold(34, s.text)),
                }),
          Image("CoinPill", Bottom({126, -62}, {236, 66}),
                Rounded(s.panel.WithAlpha(0.92f)).Corner(33),
                {
                    CoinIcon("Coin", Centre({-82, 0}, {40, 40}), s),
                    Label("CoinCaption", Centre({-22, 0}, {76, 30}), "COINS", Bold(20, s.coin)),
                    Label("CoinValue", Centre({60, 0}, {96, 44}), "0", Bold(34, s.text)),
                }),
          Button("PlayButton", Bottom({0, -168}, {330, 108}), "PLAY", {s.accent, s.accentText, 46}),
          // Another game of ours: its clip, its icon, the alternating label and its store link.
          Panel("OurGameCard", Top({0, 542}, {460, 92}),
                {
                    Image("PromoClip", At(kTopLeft, {54, 46}, {76, 76}), Rounded(s.page).Corner(14),
                          {
                              Label("PromoClipMark", Centre({2, 0}, {40, 40}), "\u25B6",
                                    Bold(24, s.mutedText)),
                          }),
                    Image("PromoIcon", At(kTopLeft, {128, 46}, {44, 44}),
                          Rounded(s.secondary).Corner(12)),
                    Label("PromoLabel", At(kTopLeft, {250, 46}, {150, 40}), "Play Now!",
                          Bold(22, s.text)),
                    Button("PromoButton", At(kTopLeft, {390, 46}, {104, 54}), "GET",
                           {s.cool, s.darkText, 24}),
                }),
          RoundButton("SettingsButton", kTopRight, {-54, 54}, 74, s.secondary, std::move(sliders)),
          RoundButton("StoreButton", kTopLeft, {54, 54}, 74, s.warm, std::move(coins)),
          RoundButton("LeaderboardButton", kTopLeft, {54, 146}, 74, s.cool, std::move(podium)),
      });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.mainMenu = &root;
  engine::GameObject& card = Part(root, "OurGameCard");
  // Hidden from the start: it becomes active only once it has a game to show.
  card.SetActive(false);
  engine::GameObject& shadow = Part(root, "OurGameCardShadow");
  shadow.SetActive(false);
  card.AddComponent<ShadowFollowsCard>().shadow = &shadow;
  auto& promo = card.AddComponent<OurGame>();
  promo.image = &PartComponent<engine::UIImage>(card, "PromoClip");
  promo.appimage = &PartComponent<engine::UIImage>(card, "PromoIcon");
  promo.gamename = &PartComponent<engine::UIText>(card, "PromoLabel");
  promo.playMark = &Part(card, "PromoClipMark");
  out.ourGame = &promo;
  OnClick(card, "PromoButton", [p = &promo] { p->Download(); });
  out.highScoreLabel = &PartComponent<engine::UIText>(root, "BestValue");
  out.coinLabels.push_back(&PartComponent<engine::UIText>(root, "CoinValue"));
}

void Wire(Screens& s) {
  OnClick(*s.mainMenu, "PlayButton", [chooser = s.modeChooser, card = s.modeCard] {
    // The mode chooser opens straight from its button; no screen operation does it.
    PlayEffect(AudioClip::ButtonClick);
    chooser->SetActive(true);
    card->Show(true);
  });
  OnClick(*s.mainMenu, "SettingsButton", [ui = s.uiManager] { ui->showsettings(); });
  OnClick(*s.mainMenu, "StoreButton", [store = s.store] {
    // The store opens straight from its button, on its coins page.
    PlayEffect(AudioClip::ButtonClick);
    store->SetActive(true);
  });
}

}  // namespace

const ScreenDef kMainMenuScreen{ScreenLayer::Main, true, Describe, Attach, Wire};

}  // namespace ringshot::app
