// The loading screen, over everything but the consent question while the player's data loads.
// It takes every tap, so nothing behind it can be started half-loaded.
#include "app/screens/screen_def.h"
#include "kit/ui_effects.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  Fill page = Rect(s.page);
  page.raycast = true;
  return Screen("Loading", {
      Image("LoadingPage", Centre({}, s.backdropSize), page),
      Label("Title", Centre({0, -70}, {460, s.titleFontSize * 1.2f}), "RINGSHOT", Bold(s.titleFontSize, s.text)),
      Image("TitleAccent", Centre({0, -22}, {120, 6}), Rounded(s.accent).Corner(3)),
      Element("Dots", Centre({0, 60}, {120, 30}), {
          IconDot({-34, 0}, 18, s.accent),
          IconDot({0, 0}, 18, s.accent),
          IconDot({34, 0}, 18, s.accent),
      }),
      Label("LoadingText", Centre({0, 110}, {300, 30}), "LOADING", Bold(20, s.mutedText)),
  });
}

void Attach(engine::GameObject& root, Screens& out) {
  Part(root, "Dots").AddComponent<PulseDots>();
  out.loading = &root;
}

}  // namespace

const ScreenDef kLoadingScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
