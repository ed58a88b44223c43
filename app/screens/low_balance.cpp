// The low-balance notice: a locked ball costs more coins than the player has.
#include "app/screens/screen_def.h"
#include "kit/audio_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen(
      "LowBalance",
      {
          Backdrop(),
          Panel("LowBalanceCard", Centre({0, 0}, {440, 390}),
                {
                    CoinIcon("Coin", Top({0, 72}, {68, 68}), s),
                    Label("Title", Top({0, 146}, {400, 46}), "NOT ENOUGH COINS", Bold(32, s.text)),
                    Label("Message", Centre({0, 20}, {400, 64}),
                          "Collect gold circles in play,\nor watch a video for free coins.",
                          Regular(21, s.mutedText)),
                    Button("LowBalanceCloseButton", Bottom({0, -64}, {240, 84}), "OK",
                           {s.accent, s.accentText, 34}),
                }),
      });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.lowBalance = &root;
  PopIn(root, "LowBalanceCard", 0.5f);
}

void Wire(Screens& s) {
  // Its close control hides it; the economy component adds its own step when it is wired.
  OnClick(*s.lowBalance, "LowBalanceCloseButton", [] { PlayEffect(AudioClip::ButtonClick); });
}

}  // namespace

const ScreenDef kLowBalanceScreen{ScreenLayer::Popup, false, Describe, Attach, Wire};

}  // namespace ringshot::app
