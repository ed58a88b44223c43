// What shows over the field during a run: the score, pause, and the timed mode's clock.
#include "app/screens/screen_def.h"
#include "gameplay/hud_layout.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

// The score with the timed mode's clock under it move together, as one group.
constexpr Vec2 kGroupSize{236, 172};

Widget Describe(const UiStyle& s) {
  return Screen("Gameplay",
                {
                    Element("ScoreGroup", Top({0, 100}, kGroupSize),
                            {
                                Label("Score", Top({0, 50}, {kGroupSize.x, 100}), "0",
                                      Bold(s.scoreFontSize * 0.8f, s.text.WithAlpha(0.96f))),
                                Image("Timer", Top({0, 144}, {150, 48}),
                                      Rounded(s.panel.WithAlpha(0.82f)).Corner(24),
                                      {
                                          IconDot({-48, 0}, 13, s.warm),
                                          Label("TimerText", Centre({12, 0}, {104, 38}), "00:00",
                                                Bold(26, s.warm)),
                                      }),
                            }),
                    RoundButton("PauseButton", kTopLeft, {54, 54}, 74, s.secondary,
                                {
                                    IconBar({-8, 0}, {10, 30}, s.text),
                                    IconBar({8, 0}, {10, 30}, s.text),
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

void AddHudLayout(engine::World& world, Screens& s) {
  // Its own object, made once the field exists: a frame's layout must see where the camera has
  // moved this frame, so it runs after the camera's own late step.
  auto& layout = world.CreateObject("HudLayout").AddComponent<HudLayout>();
  layout.group = &Part(*s.gameplay, "ScoreGroup");
  layout.parts = {&Part(*s.gameplay, "Score"), s.timer};
  layout.fitText = s.currentScoreLabel;
  // Where the group may sit, the preferred first: the top, its corners (the left one under the
  // pause button), then the bottom beside or under the ball's circle.
  layout.spots = {{0, 100}, {170, 100}, {-170, 186}, {170, 866}, {-170, 866}, {0, 866}};
}

const ScreenDef kPlayHudScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
