// What shows over the field during a run: the score, pause, and the timed mode's clock.
#include "app/screens/screen_def.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen("Gameplay", {
      Label("Score", Top({0, 112}, {420, s.scoreFontSize * 1.15f}), "0",
            Bold(s.scoreFontSize, s.text.WithAlpha(0.96f))),
      RoundButton("PauseButton", kTopLeft, {54, 54}, 74, s.secondary, {
          IconBar({-8, 0}, {10, 30}, s.text),
          IconBar({8, 0}, {10, 30}, s.text),
      }),
      Image("Timer", Top({0, 205}, {160, 52}), Rounded(s.panel.WithAlpha(0.9f)).Corner(26), {
          IconDot({-52, 0}, 14, s.warm),
          Label("TimerText", Centre({12, 0}, {110, 40}), "00:00", Bold(28, s.warm)),
      }),
  });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.gameplay = &root;
  out.currentScoreLabel = &PartComponent<engine::UIText>(root, "Score");
  out.timer = &Part(root, "Timer");
  out.runTimer = &out.timer->AddComponent<Timer>();
  out.runTimer->timerText = &PartComponent<engine::UIText>(root, "TimerText");
}

void Wire(Screens& s) {
  OnClick(*s.gameplay, "PauseButton", [ui = s.uiManager] { ui->ShowPauseMenu(); });
}

}  // namespace

const ScreenDef kPlayHudScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
