// Shown when the player's data could not be loaded at start: Retry tries again, the close
// control lets the player play meanwhile. The economy component sets the message.
#include "app/screens/screen_def.h"
#include "kit/audio_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen(
      "LoadFailed",
      {
          Backdrop(),
          Panel("LoadFailedCard", Centre({0, 0}, {470, 370}),
                {
                    Label("Title", Top({0, 66}, {400, 46}), "CAN'T LOAD", Bold(34, s.text)),
                    Label("Message", Centre({0, -10}, {430, 70}), "", Regular(21, s.mutedText)),
                    Button("LoadRetryButton", Bottom({0, -64}, {260, 84}), "RETRY",
                           {s.accent, s.accentText, 34}),
                    RoundButton("LoadFailedCloseButton", kTopRight, {-36, 36}, 52, s.secondary,
                                {
                                    Label("X", Centre({0, 1}, {40, 40}), "\u2715",
                                          Bold(24, s.text)),
                                }),
                }),
      });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.loadFailed = &root;
  out.loadFailedText = &PartComponent<engine::UIText>(root, "Message");
  PopIn(root, "LoadFailedCard", 0.5f);
}

void Wire(Screens& s) {
  OnClick(*s.loadFailed, "LoadFailedCloseButton", [notice = s.loadFailed] {
    PlayEffect(AudioClip::ButtonClick);
    notice->SetActive(false);
  });
}

}  // namespace

const ScreenDef kLoadFailedScreen{ScreenLayer::Popup, false, Describe, Attach, Wire};

}  // namespace ringshot::app
