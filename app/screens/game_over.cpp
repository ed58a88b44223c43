// The game-over screen: the score and best, and the continue-by-video countdown.
#include "app/screens/screen_def.h"
#include "gameplay/ui_manager.h"

namespace ringshot::app {

namespace {

using namespace widgets;

// Top offsets give a part's centre measured from its parent's top edge, so the card, 592 high at
// 350, spans 54 to 646. CountdownTrack, CountdownRing and CountdownText share the centre 489 and
// must stay in this order: the ring covers the track exactly, with the same size and thickness,
// and the number lies over both. Corner 31 is half the pill's height of 62, which makes its ends
// round.
Widget Describe(const UiStyle& s) {
  // The card is opaque: the field must not show through the score, the best and the countdown.
  return Screen(
      "GameOver",
      {
          Backdrop(),
          Panel("GameOverCard", Top({0, 350}, {480, 592}),
                {
                    Label("Title", Top({0, 60}, {440, 70}), "GAME OVER", Bold(54, s.text)),
                    Label("ScoreCaption", Top({0, 134}, {200, 30}), "SCORE", Bold(22, s.mutedText)),
                    Label("ScoreValue", Top({0, 206}, {420, 110}), "0", Bold(100, s.text)),
                    Image("BestPill", Top({0, 296}, {250, 62}),
                          Rounded(UiStyle::Darker(s.panel, 0.62f)).Corner(31),
                          {
                              IconDot({-88, 0}, 38, s.warm),
                              Label("Star", Centre({-88, 1}, {38, 38}), "\u2605",
                                    Bold(23, s.darkText)),
                              Label("BestCaption", Centre({-30, 0}, {70, 30}), "BEST",
                                    Bold(20, s.warm)),
                              Label("BestValue", Centre({58, 0}, {110, 42}), "0", Bold(32, s.text)),
                          }),
                    Label("ContinueCaption", Top({0, 384}, {300, 32}), "CONTINUE?",
                          Bold(24, s.mutedText)),
                    Image("CountdownTrack", Top({0, 489}, {168, 168}),
                          RingOf(UiStyle::Darker(s.secondary, 0.9f), 14)),
                    Image("CountdownRing", Top({0, 489}, {168, 168}), RingOf(s.accent, 14)),
                    Label("CountdownText", Top({0, 489}, {120, 80}), "10", Bold(60, s.text)),
                }),
          Button("ContinueButton", Bottom({0, -236}, {350, 104}), "CONTINUE",
                 {s.accent, s.accentText, 40}, "watch a video"),
          Button("GameOverMenuButton", Bottom({0, -114}, {350, 84}), "MENU",
                 {s.secondary, s.text, 34}),
      });
}

// Parts are found by the names given in Describe, so a rename there must be made here too. The
// search starts at this screen's root, which keeps this BestValue apart from the main menu's label
// of the same name.
void Attach(engine::GameObject& root, Screens& out) {
  out.gameOver = &root;
  out.currentScoreGameOverLabel = &PartComponent<engine::UIText>(root, "ScoreValue");
  out.highScoreGameOverLabel = &PartComponent<engine::UIText>(root, "BestValue");
  out.countdownRing = &PartComponent<engine::UIImage>(root, "CountdownRing");
  out.countdownText = &PartComponent<engine::UIText>(root, "CountdownText");
  PopIn(root, "GameOverCard", 0.6f);
}

// The handlers copy the uiManager pointer now, so it must be set before this runs; a later change
// to Screens would not reach them. Neither handler hides the screen itself.
void Wire(Screens& s) {
  OnClick(*s.gameOver, "ContinueButton", [ui = s.uiManager] { ui->WatchAdsForContinue(); });
  OnClick(*s.gameOver, "GameOverMenuButton", [ui = s.uiManager] { ui->ShowMainMenu(); });
}

}  // namespace

// Attach has to run before Wire, which reads the gameOver pointer it stores.
const ScreenDef kGameOverScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
