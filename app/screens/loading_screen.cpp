// The loading screen, over everything but the consent question while the player's data loads.
// It takes every tap, so nothing behind it can be started half-loaded.
#include "app/screens/screen_def.h"
#include "presentation/rotation_animation.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  Fill page = Rect(s.page);
  page.raycast = true;
  return Screen(
      "Loading",
      {
          Image("LoadingPage", Centre({}, s.backdropSize), page),
          Label("Title", Centre({0, -70}, {460, s.titleFontSize * 1.2f}), "RINGSHOT",
                Bold(s.titleFontSize, s.text)),
          Image("TitleAccent", Centre({0, -22}, {120, 6}), Rounded(s.accent).Corner(3)),
          // A faint track and the turning arc on it.
          Image("SpinnerTrack", Centre({0, 62}, {58, 58}), RingOf(s.accent.WithAlpha(0.18f), 7)),
          Image("Spinner", Centre({0, 62}, {58, 58}), RingOf(s.accent, 7)),
          Label("LoadingText", Centre({0, 122}, {300, 30}), "LOADING", Bold(20, s.mutedText)),
      });
}

void Attach(engine::GameObject& root, Screens& out) {
  engine::GameObject& spinner = Part(root, "Spinner");
  spinner.GetComponent<engine::UIImage>()->fillAmount = 0.28f;
  auto& turn = spinner.AddComponent<RotationAnimation>();
  turn.rotationSpeed = 300;
  turn.direction = -1;  // clockwise, as a player expects a wait to turn
  out.loading = &root;
}

}  // namespace

const ScreenDef kLoadingScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
