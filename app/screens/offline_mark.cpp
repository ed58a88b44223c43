// The small mark at the top of the screen while the game server cannot be reached: the game goes
// on from its journal, and the mark goes once the server answers again.
#include "app/screens/screen_def.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen("OfflineMark",
                {
                    Image("OfflineBadge", Top({0, 18}, {132, 32}),
                          Rounded(s.secondary.WithAlpha(0.92f)).Corner(16),
                          {
                              Image("OfflineDot", At({0, 0.5f}, {18, 0}, {10, 10}), Disc(s.warm)),
                              Label("OfflineText", Centre({9, 1}, {100, 26}), "OFFLINE",
                                    Bold(17, s.text)),
                          }),
                });
}

void Attach(engine::GameObject& root, Screens& out) { out.offlineMark = &root; }

}  // namespace

const ScreenDef kOfflineMarkScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
