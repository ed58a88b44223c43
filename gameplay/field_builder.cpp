/*
 * Turns the set-up into objects and templates that the play field runs on. The template functions
 * return recipes that create an object's children, components and animations when instantiated,
 * and the circle's recipe carries the shield's inside it. Build joins them up: it makes the ball
 * first, then the camera that follows it, then the controller that holds both along with the
 * circle and effect templates. Optional set-up fields overwrite a component's value only when they
 * are present. Tags, animation state names and the parent-child layout chosen here are relied on
 * by the gameplay components, so they must change together.
 */
#include "gameplay/field_builder.h"

#include "economy/play_values.h"
#include "engine/animation.h"
#include "engine/physics.h"
#include "engine/renderer.h"
#include "gameplay/ball_looks.h"
#include "gameplay/bullet.h"
#include "gameplay/camera_follow_target.h"
#include "gameplay/camera_shake.h"
#include "gameplay/game_manager.h"
#include "gameplay/obstacle.h"
#include "gameplay/player.h"
#include "gameplay/run_score.h"
#include "gameplay/shield.h"
#include "gameplay/ui_manager.h"

namespace ringshot {

using engine::AnimProperty;
using engine::AnimState;
using engine::AnimTrack;
using engine::Color;
using engine::DrawShape;
using engine::GameObject;
using engine::SpriteRenderer;
using engine::Template;

namespace {
constexpr Color kBackground = Color::Rgb(0x0E1220);
// The circle's ring and wave both use this radius, and the wave's scale keys are multiples of it.
constexpr float kRingRadius = 1.0f;
constexpr float kRingThickness = 0.2f;
constexpr float kCircleTrigger = 0.82f;  // just inside the ring
// Well under kCircleTrigger, so a centred ball lies wholly inside the circle's trigger.
constexpr float kBallRadius = 0.35f;
constexpr float kBulletRadius = 0.12f;
// In degrees, centred on the shield part by ShieldTemplate.
constexpr float kShieldSweep = 45;
constexpr float kShieldThickness = 0.3f;
// Along the bullet's path a shield overlaps for its depth plus the bullet's diameter (0.58).
// Sensors are tested once per 0.02 s physics step, so that window must outlast one step's
// travel: 0.36 at 18 units/s (mass 1).
constexpr engine::Vec2 kShieldCollider{1.0f, 0.34f};

// Takes the keys by value so that a braced list at the call can be moved into the track; the
// track's last member stays empty.
AnimTrack Track(AnimProperty property, std::vector<engine::AnimKey> keys) {
  return AnimTrack{property, std::move(keys), {}};
}

// The shield's arc is drawn about the circle's centre while its part (and collider) rides the
// orbit: the draw position is pulled back to the shield's pivot.
class ArcAboutPivot : public engine::Component {
 public:
  // The part moves as the shield turns, so an offset worked out once would go stale. Start
  // supplies the first one.
  void LateUpdate() override { Pull(); }
  void Start() override { Pull(); }

 private:
  // With the pivot at (2, 5) and the part at (2, 6.5) the offset is (0, -1.5), which puts the
  // drawing back on the pivot. Only the drawing shifts; the part's own position is left alone. A
  // part without a parent keeps the offset it has.
  void Pull() {
    GameObject& part = gameObject();
    if (GameObject* pivot = part.Parent())
      part.visualOffset = pivot->Position().xy() - part.Position().xy();
  }
};

// The strike burst's own animation event: the ball dies and the camera shakes as it plays out.
void AddDeathEvent(GameObject& effect) {
  // An empty state that serves purely as a timer: it has no tracks, does not loop and lasts 0.12
  // s, and its end triggers the death.
  auto& anim = effect.AddComponent<engine::Animator>();
  anim.AddState(AnimState{"Strike", 0.12f, false, {}, {}});
  // Captures nothing and looks the controller up when it fires, so it holds no pointer that could
  // go stale in between.
  anim.onStateEnd = [](const std::string&) {
    GameManager* gm = GameManager::Instance;
    // The run may have stopped being played during the 0.12 s, in which case the ball must not
    // die.
    if (!gm || !gm->uIManager || gm->uIManager->gameState != GameState::PLAYING) return;
    // If the ball is already in its death animation, a second burst must not start the death
    // again. The state name has to match the one Build gives the ball.
    if (gm->player)
      if (auto* a = gm->player->GetComponent<engine::Animator>();
          a && a->CurrentState() == "PlayerDeath")
        return;
    gm->PlayerDeath();
  };
  // Played last, once the state and its end handler are both in place.
  anim.Play("Strike");
}

// Returns the renderer so that the caller can set the radius, size or thickness its shape needs.
// The orders used in this file stack from back to front: backdrop 0, ring and wave 1, shield 2,
// label and coin 3, coin details and arrow 4, bullet 6, bursts 8, ball 10.
SpriteRenderer& Sprite(GameObject& o, DrawShape shape, Color color, int order) {
  auto& s = o.AddComponent<SpriteRenderer>();
  s.shape = shape;
  s.color = color;
  s.sortingOrder = order;
  return s;
}
}  // namespace

// Fields missing from the set-up keep the value they already have. A set-up with only
// CoinObstacle_Max, applied to values holding a minimum of 3, changes the maximum and leaves the
// 3.
void FieldBuilder::Configure(PlayValues& values, const SetupConfig& c) {
  if (c.usekeyboard) values.usekeyboard = *c.usekeyboard;
  if (c.Matchendtime) values.Matchendtime = *c.Matchendtime;
  if (c.CoinObstacle_Min) values.CoinObstacle_Min = *c.CoinObstacle_Min;
  if (c.CoinObstacle_Max) values.CoinObstacle_Max = *c.CoinObstacle_Max;
  if (c.WinCoinAmount) values.WinCoinAmount = *c.WinCoinAmount;
}

PlayValues& FieldBuilder::BuildPlayValues(engine::World& world, const SetupConfig& c) {
  // Reusing the registered instance keeps a single set of values; here the world argument goes
  // unused.
  if (PlayValues::Instance) {
    Configure(*PlayValues::Instance, c);
    return *PlayValues::Instance;
  }
  // The object the game's values live on, by the same name.
  GameObject& o = world.Instantiate(Template{"GlobalValues", [&](GameObject& obj) {
                                               // Configured while the object is being built, so the
                                               // values are in place before Instantiate returns.
                                               Configure(obj.AddComponent<PlayValues>(), c);
                                             }});
  return *o.GetComponent<PlayValues>();
}

Template FieldBuilder::ShieldTemplate(const SetupConfig& c) {
  // Copied out because the returned template is kept and run later, when the set-up may be gone; a
  // captured reference to it would dangle.
  float orbit = c.shieldOrbitRadius;
  return Template{"Shield", [orbit](GameObject& shield) {
                    auto& anim = shield.AddComponent<engine::Animator>();
                    // Shrinks to nothing and ends invisible in 0.15 s. Nothing in this function
                    // plays it; the Shield gets the animator through its anim pointer.
                    anim.AddState(AnimState{"ShieldHide",
                                            0.15f,
                                            false,
                                            {Track(AnimProperty::Scale, {{0, 1}, {0.15f, 0}}),
                                             Track(AnimProperty::Visible, {{0, 1}, {0.15f, 0}})},
                                            {}});
                    shield.AddComponent<Shield>().anim = &anim;

                    // The shield object is the pivot and the part hangs off it at the orbit
                    // radius, so turning the pivot carries the part round the circle.
                    GameObject& part = shield.GetWorld().CreateObject(kShieldPart, &shield);
                    // The tag belongs on the part because it holds the collider:
                    // Bullet::OnTriggerEnter2D tests the tag of the object it touched, then climbs
                    // from there to the Obstacle.
                    part.tag = "Shield";
                    part.SetLocalPosition({0, orbit, 0});
                    auto& arc = Sprite(part, DrawShape::Arc, Color{}, 2);
                    arc.radius = orbit;
                    arc.thickness = kShieldThickness;
                    // 90 - 45 / 2 = 67.5, so the arc runs from 67.5 to 112.5 degrees. Its middle,
                    // at 90, points straight up, where the part sits at (0, orbit).
                    arc.arcStart = 90 - kShieldSweep / 2;
                    arc.arcSweep = kShieldSweep;
                    auto& box = part.AddComponent<engine::BoxCollider2D>();
                    // The depth of 0.34 plus the bullet's diameter of 0.24 gives the 0.58 window.
                    // Tested every 0.02 s, that catches bullets slower than 29 units/s, so a
                    // thinner box or a faster bullet needs this sum done again.
                    box.size = kShieldCollider;
                    part.AddComponent<ArcAboutPivot>();
                  }};
}

Template FieldBuilder::ObstacleTemplate(const SetupConfig& c) {
  Template shieldTemplate = ShieldTemplate(c);
  // Kept as an optional so that an unset delay leaves the Obstacle's own default.
  std::optional<float> delay = c.delayBetweenChangingDirection;
  return Template{
      "Obstacle", [shieldTemplate, delay](GameObject& root) {
        engine::World& w = root.GetWorld();
        root.tag = "Obstacle";
        root.AddComponent<engine::CircleCollider2D>().radius = kCircleTrigger;

        GameObject& backdrop = w.CreateObject("Backdrop", &root);
        // The radius is 1.0 - 0.2 = 0.8, derived from the ring's constants so that the disc
        // follows if either changes.
        Sprite(backdrop, DrawShape::Disc, Color::Rgb(0xFFFFFF, 0.045f), 0).radius =
            kRingRadius - kRingThickness;

        GameObject& ring = w.CreateObject(kRing, &root);
        auto& ringSprite = Sprite(ring, DrawShape::Ring, Color{}, 1);
        ringSprite.radius = kRingRadius;
        ringSprite.thickness = kRingThickness;

        GameObject& wave = w.CreateObject(kWave, &root);
        auto& waveSprite = Sprite(wave, DrawShape::Ring, Color{}, 1);
        waveSprite.radius = kRingRadius;
        waveSprite.thickness = 0.07f;
        // Hidden until one of its two animations plays. Both finish at alpha 0, which hides it
        // again.
        wave.alpha = 0;
        auto& waveAnim = wave.AddComponent<engine::Animator>();
        // Closes in on the ring, from 1.6 times its size down to 1.0, fading in over the first
        // 0.08 s so that it does not pop into view at full strength.
        waveAnim.AddState(
            AnimState{"WaveInside",
                      0.3f,
                      false,
                      {Track(AnimProperty::Scale, {{0, 1.6f}, {0.3f, 1.0f}}),
                       Track(AnimProperty::Alpha, {{0, 0}, {0.08f, 0.9f}, {0.3f, 0}})},
                      {}});
        // The opposite movement: starts on the ring at 0.9 alpha and spreads to 1.8 times its size
        // while fading out.
        waveAnim.AddState(AnimState{"WaveOut",
                                    0.3f,
                                    false,
                                    {Track(AnimProperty::Scale, {{0, 1.0f}, {0.3f, 1.8f}}),
                                     Track(AnimProperty::Alpha, {{0, 0.9f}, {0.3f, 0}})},
                                    {}});

        GameObject& label = w.CreateObject(kLabel, &root);
        auto& text = label.AddComponent<engine::TextMesh>();
        text.fontSize = 0.72f;
        text.bold = true;
        text.sortingOrder = 3;

        // The shine and the mark are children of the coin, so switching this one object on or off
        // shows or hides the whole coin. It starts off.
        GameObject& coinObj = w.CreateObject(kCoin, &root);
        Sprite(coinObj, DrawShape::Disc, Color::Rgb(0xFFC23C), 3).radius = 0.34f;
        GameObject& shine = w.CreateObject("Shine", &coinObj);
        auto& shineRing = Sprite(shine, DrawShape::Ring, Color::Rgb(0xFFE89A), 4);
        shineRing.radius = 0.25f;
        shineRing.thickness = 0.06f;
        GameObject& mark = w.CreateObject("Mark", &coinObj);
        Sprite(mark, DrawShape::RoundedRect, Color::Rgb(0xE09A12), 4).size = {0.08f, 0.22f};
        coinObj.SetActive(false);

        // An empty parent at the circle's centre. Turning it swings the arrow round at a distance
        // of 0.62, and hiding it hides the arrow.
        GameObject& aim = w.CreateObject(kAim, &root);
        GameObject& arrow = w.CreateObject(kArrow, &aim);
        arrow.SetLocalPosition({0, 0.62f, 0});
        Sprite(arrow, DrawShape::Triangle, Color{}, 4).size = {0.3f, 0.2f};
        auto& aimAnim = arrow.AddComponent<engine::Animator>();
        // Loops without a jump, since the scale is 1 at both ends and peaks at 1.25 halfway. It
        // scales the arrow, not the parent that sets the direction.
        aimAnim.AddState(AnimState{"AimPulse",
                                   0.8f,
                                   true,
                                   {Track(AnimProperty::Scale, {{0, 1}, {0.4f, 1.25f}, {0.8f, 1}})},
                                   {}});
        aimAnim.Play("AimPulse");
        aim.SetActive(false);

        // Added after the parts so that every pointer it needs already exists. These point
        // straight at components and children of this same circle, so each instance is wired to
        // its own.
        auto& obstacle = root.AddComponent<Obstacle>();
        obstacle.aimAnim = &aimAnim;
        obstacle.waveAnim = &waveAnim;
        obstacle.spriteRenderer = &ringSprite;
        obstacle.shieldTemplate = shieldTemplate;
        obstacle.textMesh = &text;
        obstacle.Coin = &coinObj;
        if (delay) obstacle.delayBetweenChangingDirection = *delay;
      }};
}

Template FieldBuilder::BulletTemplate(const std::string& ball, const SetupConfig& c) {
  float mass = c.bulletMass;
  // The template is named after the ball's skin, while the bullet itself is a plain disc whatever
  // the skin.
  return Template{ball, [mass](GameObject& b) {
                    b.tag = "Bullet";
                    Sprite(b, DrawShape::Disc, Color{}, 6).radius = kBulletRadius;
                    auto& body = b.AddComponent<engine::Rigidbody2D>();
                    body.bodyType = engine::BodyType::Dynamic;
                    body.mass = mass;
                    // No gravity, so the shot keeps a straight line.
                    body.gravityScale = 0;
                    // Same radius as the drawn disc. The shield's overlap window counts on this
                    // size too.
                    b.AddComponent<engine::CircleCollider2D>().radius = kBulletRadius;
                    b.AddComponent<Bullet>();
                  }};
}

Template FieldBuilder::EffectTemplate(Effect effect) {
  return Template{
      "Effect", [effect](GameObject& o) {
        auto& burst = o.AddComponent<engine::ParticleBurst>();
        // Above circles and bullets but below the ball, which is drawn at 10.
        burst.sortingOrder = 8;
        // Each case renames the object and fills in its burst. An effect added to the enum without
        // a case here would keep the name "Effect" and the burst's default settings.
        switch (effect) {
          case Effect::BallTouchObstacles:
            o.name = "BallTouchObstacles";
            burst.count = 10;
            burst.speedMin = 1.5f;
            burst.speedMax = 4;
            burst.lifetime = 0.35f;
            burst.size = 0.08f;
            burst.colors = {Color::Rgb(0xFFFFFF), Color::Rgb(0xCFE8FF)};
            break;
          case Effect::BallTouchShield:
            o.name = "BallTouchShield";
            burst.count = 26;
            burst.speedMin = 2;
            burst.speedMax = 7;
            burst.lifetime = 0.7f;
            burst.size = 0.12f;
            burst.ring = true;
            burst.colors = {Color::Rgb(0xFF4D6D), Color::Rgb(0xFFB347), Color::Rgb(0xFFFFFF)};
            // The only effect with a consequence in play: when its timer ends, the ball dies. The
            // others are purely visual.
            AddDeathEvent(o);
            break;
          case Effect::Collected3trophies:
            o.name = "Collected3trophies";
            burst.count = 18;
            burst.speedMin = 2;
            burst.speedMax = 5;
            burst.lifetime = 0.8f;
            burst.size = 0.11f;
            burst.ring = true;
            burst.colors = {Color::Rgb(0xFFD23F), Color::Rgb(0xFFF3B0)};
            break;
          case Effect::Collectedcoins:
            o.name = "Collectedcoins";
            burst.count = 22;
            burst.speedMin = 2.5f;
            burst.speedMax = 6;
            burst.lifetime = 0.8f;
            burst.size = 0.14f;
            burst.ring = true;
            burst.colors = {Color::Rgb(0xFFC23C), Color::Rgb(0xFFE89A), Color::Rgb(0xE09A12)};
            break;
        }
      }};
}

void FieldBuilder::Configure(UIManager& ui, const SetupConfig& c) {
  // Applied only when given; otherwise the component keeps its own total time.
  if (c.totaltime) ui.totaltime = *c.totaltime;
}

void FieldBuilder::Configure(RunScore& score, const SetupConfig& c) {
  // Replaces the held score outright, even with a lower one; there is no comparison.
  if (c.highScore) score.highScore = *c.highScore;
}

PlayField FieldBuilder::Build(engine::World& world, const SetupConfig& c, UIManager* ui,
                              RunScore* score) {
  world.SetLookSource(BallLooks::Source());  // the ball's skins
  // Must come before the controller, which reads the coin-circle bounds when it is created. Values
  // already registered are left as they are here; only BuildPlayValues applies a new set-up to
  // them.
  if (!PlayValues::Instance) BuildPlayValues(world, c);
  PlayField field;

  std::vector<Template> bullets;
  // One template for each ball in the set-up, in the same order, so an index into Bullets matches
  // the same index into Circle.
  for (const std::string& ball : c.balls) bullets.push_back(BulletTemplate(ball, c));

  field.player = &world.Instantiate(
      Template{"Player", [&](GameObject& p) {
                 p.tag = "Player";
                 auto& look = Sprite(p, DrawShape::Sprite, Color{}, 10);
                 look.radius = kBallRadius;
                 // With no balls configured the skin falls back to "Balls01", and further down the
                 // bullet template stays unset.
                 look.sprite = c.balls.empty() ? "Balls01" : c.balls.front();
                 p.AddComponent<engine::CircleCollider2D>().radius = kBallRadius;
                 auto& body = p.AddComponent<engine::Rigidbody2D>();
                 // Kinematic, so the ball is moved by code and not pushed about by forces.
                 body.bodyType = engine::BodyType::Kinematic;
                 body.gravityScale = 0;
                 auto& anim = p.AddComponent<engine::Animator>();
                 // The scale breathes between 1 and 1.08 and meets itself at the loop. Alpha is
                 // keyed at 1 throughout, so a return to idle undoes the fade that PlayerDeath
                 // leaves at 0.
                 anim.AddState(
                     AnimState{"PlayerIdle",
                               1.2f,
                               true,
                               {Track(AnimProperty::Scale, {{0, 1}, {0.6f, 1.08f}, {1.2f, 1}}),
                                Track(AnimProperty::Alpha, {{0, 1}, {1.2f, 1}})},
                               {}});
                 // Swells to 2.4 times its size, a radius of 0.35 * 2.4 = 0.84, while fading out.
                 anim.AddState(AnimState{"PlayerDeath",
                                         0.5f,
                                         false,
                                         {Track(AnimProperty::Scale, {{0, 1}, {0.5f, 2.4f}}),
                                          Track(AnimProperty::Alpha, {{0, 1}, {0.5f, 0}})},
                                         {}});
                 auto& ball = p.AddComponent<Player>();
                 ball.Bullets = bullets;
                 ball.Circle = c.balls;
                 if (!bullets.empty()) ball.bulletTemplate = bullets.front();
               }});
  field.ball = field.player->GetComponent<Player>();

  field.camera =
      &world.Instantiate(Template{"Main Camera",
                                  [&](GameObject& cam) {
                                    auto& camera = cam.AddComponent<engine::Camera>();
                                    camera.orthographicSize = c.orthographicSize;
                                    camera.background = kBackground;
                                    auto& anim = cam.AddComponent<engine::Animator>();
                                    // CameraFollowTarget::ShakeCamera plays this state by name. It
                                    // keys offsets and not the position, which the follow writes
                                    // itself. The swings shrink from 0.28 down to 0.06 and end at
                                    // 0, so the view settles where it was, and the two axes turn
                                    // at different times so that the path is not a straight line.
                                    anim.AddState(
                                        AnimState{"CameraShake",
                                                  0.4f,
                                                  false,
                                                  {Track(AnimProperty::OffsetX, {{0, 0},
                                                                                 {0.05f, 0.28f},
                                                                                 {0.1f, -0.24f},
                                                                                 {0.16f, 0.18f},
                                                                                 {0.23f, -0.12f},
                                                                                 {0.31f, 0.06f},
                                                                                 {0.4f, 0}}),
                                                   Track(AnimProperty::OffsetY, {{0, 0},
                                                                                 {0.04f, -0.2f},
                                                                                 {0.09f, 0.22f},
                                                                                 {0.15f, -0.16f},
                                                                                 {0.22f, 0.1f},
                                                                                 {0.3f, -0.05f},
                                                                                 {0.4f, 0}})},
                                                  {}});
                                    auto& follow = cam.AddComponent<CameraFollowTarget>();
                                    // Needs the ball to exist already, which is why the camera is
                                    // built second.
                                    follow.targetToFollow = field.player;
                                    // May be null; the follow then falls back to
                                    // UIManager::uimanager each frame.
                                    follow.uIManager = ui;
                                    follow.anim = &anim;
                                    if (c.cameraSpeed) follow.speed = *c.cameraSpeed;
                                    if (c.cameraYOffset) follow.yOffset = *c.cameraYOffset;
                                    if (c.cameraXOffset) follow.xOffset = *c.cameraXOffset;
                                    cam.AddComponent<CameraShake>();
                                  }},
                         engine::Vec3{0, 0, -10});
  field.cameraFollow = field.camera->GetComponent<CameraFollowTarget>();

  std::vector<engine::Color> colours = c.Colors();
  Template obstacleTemplate = ObstacleTemplate(c);
  // Built last because it is handed the camera and the ball. The set-up function may capture
  // locals by reference since it runs before Instantiate returns; the templates stored in the
  // controller live on, so those capture copies.
  field.gameManagerObject = &world.Instantiate(
      Template{"GameManager", [&](GameObject& o) {
                 auto& gm = o.AddComponent<GameManager>();
                 gm.uIManager = ui;
                 gm.scoreManager = score;
                 gm.camObject = field.camera;
                 gm.player = field.player;
                 // From here on, each unset option leaves the controller's own default standing.
                 if (c.playerSpeed) gm.playerSpeed = *c.playerSpeed;
                 gm.colorTable = colours;
                 gm.obstacleTemplate = obstacleTemplate;
                 if (c.yMinDistanceBetweenObstacles)
                   gm.yMinDistanceBetweenObstacles = *c.yMinDistanceBetweenObstacles;
                 if (c.yMaxDistanceBetweenObstacles)
                   gm.yMaxDistanceBetweenObstacles = *c.yMaxDistanceBetweenObstacles;
                 if (c.maxXDistanceNextObstacle)
                   gm.maxXDistanceNextObstacle = *c.maxXDistanceNextObstacle;
                 if (c.deltaObstacle) gm.deltaObstacle = *c.deltaObstacle;
                 gm.BallTouchObstacles = EffectTemplate(Effect::BallTouchObstacles);
                 gm.BallTouchShield = EffectTemplate(Effect::BallTouchShield);
                 gm.Collected3trophies = EffectTemplate(Effect::Collected3trophies);
                 gm.Collectedcoins = EffectTemplate(Effect::Collectedcoins);
               }});
  field.gameManager = field.gameManagerObject->GetComponent<GameManager>();
  // Without a UIManager or RunScore the set-up's total time and high score are not applied here,
  // so a caller that adds them later calls Configure itself.
  if (ui) Configure(*ui, c);
  if (score) Configure(*score, c);
  return field;
}

}  // namespace ringshot
