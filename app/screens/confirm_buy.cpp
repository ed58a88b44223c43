// The purchase confirmation: the ball, its price, and Later or Buy. The popup registers itself
// with the UI registry, where the store cards find it.
#include "app/screens/screen_def.h"
#include "economy/confirm_buy_popup.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen(
      "ConfirmBuy",
      {
          Backdrop(),
          Panel("ConfirmCard", Centre({0, 0}, {440, 500}),
                {
                    Label("Title", Top({0, 62}, {400, 46}), "UNLOCK THIS BALL?", Bold(32, s.text)),
                    Image("BallHalo", Centre({0, -58}, {182, 182}), Disc(s.cool.WithAlpha(0.10f))),
                    Image("BallPicture", Centre({0, -58}, {150, 150}), SpriteOf("Balls01", s.cool)),
                    Image("PriceRow", Centre({0, 76}, {190, 58}),
                          Rounded(s.backdrop.WithAlpha(0.45f)).Corner(29),
                          {
                              CoinIcon("Coin", Centre({-56, 0}, {36, 36}), s),
                              Label("Price", Centre({18, 0}, {120, 50}), "", Bold(36, s.coin)),
                          }),
                    Button("LaterButton", Bottom({-104, -64}, {184, 84}), "LATER",
                           {s.secondary, s.text, 30}),
                    Button("BuyButton", Bottom({104, -64}, {184, 84}), "BUY",
                           {s.accent, s.accentText, 34}),
                }),
      });
}

void Attach(engine::GameObject& root, Screens& out) {
  // Added while the screen is still active, so it registers before the first time it is shown.
  auto& popup = root.AddComponent<ConfirmBuyPopUp>();
  popup.titleImage = &PartComponent<engine::UIImage>(root, "BallPicture");
  popup.messageLabel = &PartComponent<engine::UIText>(root, "Price");
  popup.buttons = {&Part(root, "LaterButton"), &Part(root, "BuyButton")};
  out.confirm = &root;
  out.confirmPopup = &popup;
}

}  // namespace

const ScreenDef kConfirmBuyScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
