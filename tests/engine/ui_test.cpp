/*
 * Checks hit testing, clicks, animation, tweens and drawing of UI elements, each test on a World
 * of its own. Elements are placed by offsets from their parent's centre, with the canvas centre at
 * (270, 480) and y growing downwards, so expected points come from adding offsets. Input and time
 * take effect through Tick, one frame being 1/30 s, while RaycastUI and Draw are called directly
 * and reflect the elements as they stand.
 */
#include <gtest/gtest.h>

#include "engine/animation.h"
#include "engine/draw_list.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace ringshot::engine;

namespace {

// Offsets add up through the parents: "Ok" at (0, 100) in a panel at (0, 0) has its centre at
// (270, 580). The object belongs to the world, so the returned reference must not outlive w.
GameObject& Element(World& w, GameObject& parent, const char* name, Vec2 offset, Vec2 size,
                    bool button) {
  auto& o = w.CreateObject(name, &parent);
  auto& r = o.AddComponent<UIRect>();
  r.offset = offset;
  r.size = size;
  o.AddComponent<UIImage>();
  if (button) o.AddComponent<UIButton>();
  return o;
}

TEST(RaycastUI, FindsButtonsAcrossCanvasesTopFirstAndSkipsHidden) {
  World w;
  auto& low = w.CreateObject("low");
  low.AddComponent<Canvas>().sortOrder = 0;
  auto& high = w.CreateObject("high");
  high.AddComponent<Canvas>().sortOrder = 5;
  auto& pause = Element(w, low, "Pause", {200, -400}, {80, 80}, true);
  auto& panel = Element(w, high, "Panel", {0, 0}, {400, 400}, false);
  auto& ok = Element(w, panel, "Ok", {0, 100}, {200, 60}, true);
  Vec2 centre{270, 480};

  struct Case {
    Vec2 point;
    std::vector<std::string> hits;
  };
  // Panel covers x 70 to 470 and y 280 to 680; Ok covers x 170 to 370 and y 550 to 610. So (270,
  // 580) lies in both and the child comes first, while (270, 480) lies in Panel alone, which is
  // reported although it has no button.
  const Case cases[] = {
      {{270 + 200, 480 - 400}, {"Pause"}},
      {{270, 580}, {"Ok", "Panel"}},
      {{270, 480}, {"Panel"}},
      {{10, 950}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (auto* o : w.ui().RaycastUI(c.point)) names.push_back(o->name);
    EXPECT_EQ(names, c.hits);
  }
  // Hiding the parent takes its child Ok out of the hit test too.
  panel.SetActive(false);
  EXPECT_TRUE(w.ui().RaycastUI({270, 580}).empty());
  pause.SetActive(false);
  EXPECT_TRUE(w.ui().RaycastUI({470, 80}).empty());
  (void)ok;
  (void)centre;
}

TEST(UIButton, ReleaseOverThePressedButtonClicks) {
  World w;
  auto& canvas = w.CreateObject("c");
  canvas.AddComponent<Canvas>();
  auto& b = Element(w, canvas, "Play", {0, 0}, {200, 80}, true);
  int clicks = 0;
  b.GetComponent<UIButton>()->AddListener([&] { ++clicks; });
  // Down and up are fed in separate frames so that the count can be checked between them: the
  // press alone must not click.
  w.input().FeedPointerDown({270, 480});
  w.Tick();
  EXPECT_EQ(clicks, 0);
  w.input().FeedPointerUp({270, 480});
  w.Tick();
  EXPECT_EQ(clicks, 1);
  // Pressed elsewhere, released on the button: no click.
  w.input().FeedPointerDown({10, 10});
  w.Tick();
  w.input().FeedPointerUp({270, 480});
  w.Tick();
  EXPECT_EQ(clicks, 1);
}

TEST(Animation, StatesPlayByNameOverTheirLength) {
  World w;
  auto& o = w.CreateObject("ball");
  auto& anim = o.AddComponent<Animator>();
  // Two curves of (time, value) keys share the state's 0.5 s: scale goes from 1 to 2 while alpha
  // goes from 1 to 0.
  anim.AddState(
      {"PlayerDeath",
       0.5f,
       false,
       {{AnimProperty::Scale, {{0, 1}, {0.5f, 2}}}, {AnimProperty::Alpha, {{0, 1}, {0.5f, 0}}}}});
  std::string ended;
  anim.onStateEnd = [&](const std::string& s) { ended = s; };
  anim.Play("PlayerDeath");
  w.TickFrames(15);  // half way at 0.25 s... 15 frames is 0.5 s
  EXPECT_NEAR(o.LocalScale().x, 2, 1e-4);
  EXPECT_NEAR(o.alpha, 0, 1e-4);
  EXPECT_EQ(ended, "PlayerDeath");
  anim.Play("Missing");  // unknown states are ignored
  EXPECT_EQ(anim.CurrentState(), "PlayerDeath");
}

TEST(Tweens, EaseScaleAndAlphaWithDelayInRealTime) {
  World w;
  auto& o = w.CreateObject("panel");
  w.clock().timeScale = 0;  // paused: UI tweens still run
  bool done = false;
  w.tweens().Scale(o, {0, 0}, {1, 1}, 0.3f, 0.1f, Ease::OutBack, true, [&] { done = true; });
  // The real-time argument is left out here, so its default must also run at timeScale 0: after 3
  // frames alpha is 0.1 / 0.3, a third.
  w.tweens().Alpha(o, 0, 1, 0.3f, 0, Ease::Linear);
  w.TickFrames(3);  // 0.1 s: the delay has just run out
  EXPECT_NEAR(o.LocalScale().x, 0, 1e-4);
  EXPECT_NEAR(o.alpha, 1.0f / 3, 1e-3);
  w.TickFrames(6);  // 0.3 s into the scale: OutBack overshoots before it ends
  EXPECT_GT(o.LocalScale().x, 1.0f);
  w.TickFrames(3);
  EXPECT_FLOAT_EQ(o.LocalScale().x, 1);
  EXPECT_TRUE(done);
  EXPECT_EQ(w.tweens().Running(), 0u);
  // The usual back curve gives 2.70158 * 0.2^3 - 1.70158 * 0.2^2, about 0.0216 - 0.0681 = -0.0465.
  EXPECT_NEAR(Tweens::Evaluate(Ease::InBack, 0.2f), -0.0465f, 5e-3);  // pulls back first
  EXPECT_FLOAT_EQ(Tweens::Evaluate(Ease::Linear, 0.25f), 0.25f);
}

TEST(Tweens, ALongTweenEndsOnItsLastFrameNotOneLater) {
  World w;
  auto& o = w.CreateObject("row");
  bool done = false;
  w.tweens().Alpha(o, 0, 1, 2.0f, 0.4f, Ease::Linear, true, [&] { done = true; });
  // Summed float frame times may land just short of 2.4 s, and the tween must still end on frame
  // 72, not 73.
  w.TickFrames(71);  // 2.4 s at 1/30 s is frame 72
  EXPECT_FALSE(done);
  EXPECT_LT(o.alpha, 1.0f);
  w.Tick();
  EXPECT_TRUE(done);
  EXPECT_FLOAT_EQ(o.alpha, 1);
  EXPECT_EQ(w.tweens().Running(), 0u);
}

// A turned element draws turned, and carries its children round its centre. Element rotation
// is anticlockwise as the player sees it; screen draw items turn clockwise (y down).
TEST(UIDraw, ATurnedElementTurnsItsItemAndCarriesItsChildren) {
  World w;
  auto& canvas = w.CreateObject("canvas");
  canvas.AddComponent<Canvas>();
  auto& spinner = Element(w, canvas, "Spinner", {0, 0}, {100, 100}, false);
  auto& dot = Element(w, spinner, "Dot", {0, -40}, {10, 10}, false);  // above the centre
  dot.AddComponent<UIText>().text = "x";
  const Vec2 centre{270, 480};
  struct Case {
    float degrees;
    Vec2 dotAt;
  };
  // Dot stands 40 above the centre, so 90 degrees anticlockwise takes it to the left, to (270 -
  // 40, 480), and -90 takes it to the right.
  for (Case c :
       {Case{0, {270, 440}}, Case{90, {230, 480}}, Case{-90, {310, 480}}, Case{180, {270, 520}}}) {
    SCOPED_TRACE(c.degrees);
    spinner.SetLocalRotation(c.degrees);
    DrawList list;
    w.ui().Draw(list);
    ASSERT_EQ(list.screen.size(), 3u);  // spinner, dot image, dot text
    EXPECT_FLOAT_EQ(list.screen[0].rotation, -c.degrees);
    EXPECT_NEAR(list.screen[0].center.x, centre.x, 1e-3);
    for (int i : {1, 2}) {
      EXPECT_FLOAT_EQ(list.screen[i].rotation, -c.degrees);
      EXPECT_NEAR(list.screen[i].center.x, c.dotAt.x, 1e-3);
      EXPECT_NEAR(list.screen[i].center.y, c.dotAt.y, 1e-3);
    }
  }
}

TEST(UIDraw, AnImageWithAPictureDrawsItsPixelsInItsRectangle) {
  World w;
  auto& canvas = w.CreateObject("canvas");
  canvas.AddComponent<Canvas>();
  auto& avatar = Element(w, canvas, "Avatar", {0, 0}, {72, 72}, false);
  auto picture = std::make_shared<Picture>();
  picture->width = 2;
  picture->height = 1;
  picture->rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  DrawList before;
  w.ui().Draw(before);
  ASSERT_EQ(before.screen.size(), 1u);
  EXPECT_NE(before.screen[0].shape, DrawShape::Picture);
  avatar.GetComponent<UIImage>()->picture = picture;
  avatar.alpha = 0.5f;
  DrawList list;
  w.ui().Draw(list);
  ASSERT_EQ(list.screen.size(), 1u);
  EXPECT_EQ(list.screen[0].shape, DrawShape::Picture);
  // Compares shared pointers, so the item must refer to the very object the image holds. Its size
  // below comes from the 72-unit rectangle, not from the 2 by 1 pixels.
  EXPECT_EQ(list.screen[0].picture, picture);
  EXPECT_FLOAT_EQ(list.screen[0].size.x, 72);
  EXPECT_FLOAT_EQ(list.screen[0].color.a, 0.5f);
}

}  // namespace
