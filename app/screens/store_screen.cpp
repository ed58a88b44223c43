// The store: a coins page (videos that pay coins or a ball) and a balls page with a card per
// ball, switched by two tabs. Each card is the ball's own object, named after it, with its
// Inventory; the economy component fills the cards in once the store has synced.

#include "app/screens/screen_def.h"
#include "economy/confirm_buy_popup.h"
#include "economy/inventory.h"
#include "gameplay/ui_manager.h"
#include "kit/audio_manager.h"
#include "presentation/haptics_buttons.h"
#include "presentation/stars_animation.h"
#include "presentation/store.h"

namespace ringshot::app {

namespace {

using namespace widgets;

constexpr int kBalls = 12;
constexpr float kCardSize = 150;

// "Balls01" ... "Balls12": the cards are named after their balls.
std::string BallName(int i) {
  const int n = i + 1;
  return (n < 10 ? "Balls0" : "Balls") + std::to_string(n);
}

Widget LockGlyph(Vec2 at, Color c) {
  return Element("Lock", Centre(at, {40, 44}),
                 {
                     Image("Shackle", Centre({0, -8}, {26, 26}), RingOf(c, 5)),
                     Image("Body", Centre({0, 8}, {34, 26}), Rounded(c).Corner(6)),
                     IconDot({0, 8}, 7, Color::Rgb(0x0e1424)),
                 });
}

Widget BallCard(int i, const UiStyle& s) {
  std::string name = BallName(i);
  Color shade = s.ballShades[i % 6];
  Vec2 at{(static_cast<float>(i % 3) - 1) * 168, 336 + 166 * static_cast<float>(i / 3)};
  // The card's contents sit in one group, which fades in when the page opens.
  return Button(
      name, Top(at, {kCardSize, kCardSize}), "", {s.panel, s.text, 20}, {},
      {Element("Face", Centre({}, {kCardSize, kCardSize}),
               {
                   Image("BallLook", Centre({0, -16}, {86, 86}), SpriteOf(name, shade)),
                   // Open: the ball is the player's to use.
                   Element("Open", Centre({}, {kCardSize, kCardSize}),
                           {
                               Label("OwnedCaption", Bottom({0, -20}, {130, 26}), "OWNED",
                                     Bold(17, s.mutedText)),
                           }),
                   // Locked: the ball dimmed under a lock, and its price.
                   Element("Locked", Centre({}, {kCardSize, kCardSize}),
                           {
                               Image("Dim", Centre({0, -16}, {90, 90}),
                                     Disc(s.backdrop.WithAlpha(0.55f))),
                               LockGlyph({0, -16}, s.text.WithAlpha(0.92f)),
                               CoinIcon("PriceCoin", Bottom({-42, -21}, {24, 24}), s),
                               Label("Price", Bottom({12, -21}, {84, 30}), "", Bold(24, s.coin)),
                           }),
                   // The ball in play: a ring round it and a badge.
                   Element("Selected", Centre({}, {kCardSize, kCardSize}),
                           {
                               Image("SelectedRing", Centre({0, -16}, {106, 106}),
                                     RingOf(s.accent, 5)),
                               Image("SelectedPill", Bottom({0, -20}, {104, 28}),
                                     Rounded(s.accent).Corner(14),
                                     {
                                         Label("SelectedCaption", Centre({}, {100, 24}), "IN USE",
                                               Bold(16, s.accentText)),
                                     }),
                           }),
               })});
}

Widget OfferCard(std::string name, float y, Widget picture, std::string title, std::string line,
                 std::string button, Color color, const UiStyle& s) {
  return Panel(std::move(name), Top({0, y}, {470, 176}),
               {
                   std::move(picture),
                   Label("OfferTitle", At(kTopLeft, {290, 50}, {260, 40}), std::move(title),
                         Bold(30, s.text)),
                   Label("OfferLine", At(kTopLeft, {290, 86}, {270, 28}), std::move(line),
                         Regular(19, s.mutedText)),
                   Button(std::move(button), At(kTopLeft, {290, 134}, {220, 62}), "WATCH",
                          {color, s.darkText, 28}),
               });
}

Widget Describe(const UiStyle& s) {
  std::vector<Widget> cards;
  for (int i = 0; i < kBalls; ++i) cards.push_back(BallCard(i, s));
  // The lucky-ball video, on the page of balls itself: a draw over every ball, which may land on
  // one the player has (the player is told what it gave).
  cards.push_back(
      Button("FreeBallButton", Top({150, 220}, {196, 52}), "LUCKY BALL", {s.cool, s.darkText, 22}));
  return Screen(
      "Store",
      {
          Image("StorePage", Centre({}, s.backdropSize), Rect(s.page).Corner(0)),
          Label("Title", Top({0, 56}, {300, 56}), "STORE", Bold(44, s.text)),
          Image("StoreCoinPill", At(kTopLeft, {100, 56}, {164, 56}), Rounded(s.panel).Corner(28),
                {
                    CoinIcon("Coin", Centre({-52, 0}, {34, 34}), s),
                    Label("StoreCoinValue", Centre({16, 0}, {100, 40}), "0", Bold(28, s.text)),
                }),
          RoundButton("StoreCloseButton", kTopRight, {-54, 56}, 70, s.secondary,
                      {
                          Label("X", Centre({0, 1}, {40, 40}), "\u2715", Bold(28, s.text)),
                      }),
          Image("Tabs", Top({0, 146}, {440, 70}), Rounded(s.panel).Corner(35),
                {
                    Image("CoinsSelected", Centre({-110, 0}, {212, 58}),
                          Rounded(s.coin.WithAlpha(0.3f)).Corner(29)),
                    Image("BallsSelected", Centre({110, 0}, {212, 58}),
                          Rounded(s.cool.WithAlpha(0.3f)).Corner(29)),
                    TextButton("CoinsTabButton", Centre({-110, 0}, {212, 58}), "COINS",
                               Bold(26, s.text)),
                    TextButton("BallsTabButton", Centre({110, 0}, {212, 58}), "BALLS",
                               Bold(26, s.text)),
                }),
          Label("CoinsPageText", Top({0, 220}, {480, 30}), "Watch a short video to earn more.",
                Regular(21, s.mutedText)),
          Label("BallsPageText", Top({-92, 220}, {300, 30}), "Tap a ball to play with it.",
                Regular(21, s.mutedText)),
          Element("CoinsPage", Centre({}, {540, 960}),
                  {
                      OfferCard("CoinsVideoCard", 350,
                                Element("CoinPile", At(kTopLeft, {110, 88}, {130, 130}),
                                        {
                                            CoinIcon("Coin1", Centre({-22, 14}, {70, 70}), s),
                                            CoinIcon("Coin2", Centre({22, 14}, {70, 70}), s),
                                            CoinIcon("Coin3", Centre({0, -20}, {70, 70}), s),
                                        }),
                                "+50 COINS", "free, for one video", "CoinsVideoButton", s.coin, s),
                      OfferCard("BallVideoCard", 556,
                                Image("LuckyBall", At(kTopLeft, {110, 88}, {110, 110}),
                                      SpriteOf("Balls07", s.ballShades[4])),
                                "LUCKY BALL", "a chance at a new ball", "BallVideoButton", s.cool,
                                s),
                      Label("CoinsHint", Top({0, 700}, {480, 30}),
                            "Gold circles in play pay coins too.",
                            Regular(20, s.mutedText.WithAlpha(0.8f))),
                  }),
          Element("BallsPage", Centre({}, {540, 960}), std::move(cards)),
      });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.store = &root;
  auto& pages = root.AddComponent<store>();
  pages.Coinsselected = &Part(root, "CoinsSelected");
  pages.coinsscrollview = &Part(root, "CoinsPage");
  pages.cointext = &Part(root, "CoinsPageText");
  pages.ballsselected = &Part(root, "BallsSelected");
  pages.ballsscrollview = &Part(root, "BallsPage");
  pages.balltext = &Part(root, "BallsPageText");
  out.storePages = &pages;
  // The tab bar answers with a tap of the motor.
  for (const char* tab : {"CoinsTabButton", "BallsTabButton"}) {
    engine::GameObject& button = Part(root, tab);
    button.AddComponent<HapticsButtons>().BindTo(*button.GetComponent<engine::UIButton>());
  }
  out.coinLabels.push_back(&PartComponent<engine::UIText>(root, "StoreCoinValue"));
  for (int i = 0; i < kBalls; ++i) {
    engine::GameObject& card = Part(root, BallName(i));
    auto& inv = card.AddComponent<Inventory>();
    inv.LockedImage = &Part(card, "Locked");
    inv.currentimage = &Part(card, "Open");
    inv.current_image = &Part(card, "Selected");
    inv.costtext = &PartComponent<engine::UIText>(card, "Price");
    inv.BallImage = card.name;
    // Until the store has synced, a card shows neither a price nor a lock.
    inv.LockedImage->SetActive(false);
    inv.currentimage->SetActive(false);
    inv.current_image->SetActive(false);
    // The balls enter one after another down the page. Only the contents fade, so the card
    // itself stays visible and can be tapped at once.
    auto& entrance = card.AddComponent<StarsAnimation>();
    entrance.canvasGroup = &Part(card, "Face");
    entrance.timeAnimation = 0.3f;
    entrance.delayAnimation = 0.025f;  // per sibling; each card has its shadow before it
    out.ballCards.push_back(&card);
  }
}

void Wire(Screens& s) {
  OnClick(*s.store, "StoreCloseButton", [store = s.store] {
    PlayEffect(AudioClip::ButtonClick);
    store->SetActive(false);
  });
  OnClick(*s.store, "CoinsTabButton", [pages = s.storePages] {
    PlayEffect(AudioClip::ButtonClick);
    pages->ShowCoins();
  });
  OnClick(*s.store, "BallsTabButton", [pages = s.storePages] {
    PlayEffect(AudioClip::ButtonClick);
    pages->ShowBalls();
  });
  OnClick(*s.store, "CoinsVideoButton", [ui = s.uiManager] { ui->Watchadsforcoins(); });
  // The confirmation shows the ball in its card's colour (this runs before the card's own tap).
  for (engine::GameObject* card : s.ballCards)
    card->GetComponent<engine::UIButton>()->AddListener([card, popup = s.confirmPopup] {
      if (popup->titleImage)
        popup->titleImage->color = PartComponent<engine::UIImage>(*card, "BallLook").color;
    });
  // The lucky-ball video belongs to the economy component, wired by the app.
}

}  // namespace

const ScreenDef kStoreScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
