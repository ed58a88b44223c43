/*
 * Checks trigger enter and exit events, forces, gravity and stopped time against a running world.
 * Each trigger test places colliders, ticks a few frames so that physics steps can run, and
 * compares the texts a TriggerLog has gathered. Overlaps are arranged by moving, turning, scaling,
 * disabling or destroying objects between ticks, and the events are expected only after the next
 * ticks. Most tests set gravity to zero so that nothing moves except by their own doing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine/world.h"

using namespace ringshot::engine;

namespace {

// Keeps the events in arrival order, naming the other object, so a repeated or missing exit
// changes the list.
class TriggerLog : public Component {
 public:
  std::vector<std::string> events;
  void OnTriggerEnter2D(Collider2D& other) override {
    events.push_back("enter " + other.gameObject().name);
  }
  void OnTriggerExit2D(Collider2D& other) override {
    events.push_back("exit " + other.gameObject().name);
  }
};

// A still circle of radius 1 at the origin and a kinematic one of radius 0.25 at x 5, well apart
// at first. The pointers refer to objects owned by the world, so mover must not be used once a
// destroy has been carried out.
struct Scene {
  World world;
  GameObject* watcher;
  GameObject* mover;
  TriggerLog* log;
  Scene() {
    world.physics().SetGravity({0, 0});
    watcher = &world.CreateObject("watcher");
    watcher->AddComponent<CircleCollider2D>().radius = 1;
    log = &watcher->AddComponent<TriggerLog>();
    mover = &world.CreateObject("mover");
    mover->SetPosition({5, 0, 0});
    auto& rb = mover->AddComponent<Rigidbody2D>();
    // Kinematic, so the mover stays where the test puts it yet still counts as the body that a
    // trigger pair needs.
    rb.bodyType = BodyType::Kinematic;
    mover->AddComponent<CircleCollider2D>().radius = 0.25f;
  }
};

TEST(Triggers, ExitIsSentExactlyOnceHoweverTheOtherSideLeaves) {
  enum class Leave { MoveOut, Destroy, Deactivate, DisableCollider };
  for (Leave how : {Leave::MoveOut, Leave::Destroy, Leave::Deactivate, Leave::DisableCollider}) {
    SCOPED_TRACE(static_cast<int>(how));
    Scene s;
    s.world.TickFrames(2);
    EXPECT_TRUE(s.log->events.empty());
    // The centres are now 0.5 apart and the radii add up to 1.25, so the circles overlap.
    s.mover->SetPosition({0.5f, 0, 0});
    s.world.TickFrames(2);
    ASSERT_EQ(s.log->events, std::vector<std::string>{"enter mover"});
    switch (how) {
      case Leave::MoveOut: s.mover->SetPosition({5, 0, 0}); break;
      case Leave::Destroy: s.world.Destroy(*s.mover); break;
      case Leave::Deactivate: s.mover->SetActive(false); break;
      case Leave::DisableCollider:
        s.mover->GetComponent<CircleCollider2D>()->SetEnabled(false);
        break;
    }
    // More frames than one exit needs, so that an exit sent again in a later step would be caught.
    s.world.TickFrames(5);
    EXPECT_EQ(s.log->events, (std::vector<std::string>{"enter mover", "exit mover"}));
  }
}

TEST(Triggers, APairNeedsARigidbodyOnOneSideOfAnyKind) {
  struct Case {
    const char* name;
    bool rigidbody;
    BodyType type;
    bool overlaps;
  };
  // Object "a" never has a body, so the pair depends on b's alone. A static body counts for no
  // more than none at all.
  const Case cases[] = {{"bare colliders", false, BodyType::Dynamic, false},
                        {"kinematic", true, BodyType::Kinematic, true},
                        {"dynamic", true, BodyType::Dynamic, true},
                        {"static", true, BodyType::Static, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.physics().SetGravity({0, 0});
    auto& a = world.CreateObject("a");
    a.AddComponent<CircleCollider2D>();
    auto& log = a.AddComponent<TriggerLog>();
    // The body arrives after the collider, as it may when objects are put together in code.
    auto& b = world.CreateObject("b");
    b.AddComponent<CircleCollider2D>();
    if (c.rigidbody) {
      auto& rb = b.AddComponent<Rigidbody2D>();  // enabled at once, as a dynamic body
      // The type is changed between disabling and enabling, so that the body is enabled with the
      // new type already set.
      rb.SetEnabled(false);
      rb.bodyType = c.type;
      rb.SetEnabled(true);
    }
    world.TickFrames(2);
    EXPECT_EQ(log.events.size(), c.overlaps ? 1u : 0u);
    // Removing the body ends the overlap (bare colliders again).
    if (c.overlaps) {
      // The collider itself stays enabled and in place; losing the body is enough to end the pair.
      b.GetComponent<Rigidbody2D>()->SetEnabled(false);
      world.TickFrames(2);
      EXPECT_EQ(log.events.back(), "exit b");
    }
  }
}

TEST(Physics, AddForceActsForOneStepImpulseAtOnce) {
  struct Case {
    ForceMode mode;
    float force;
    float mass;
    float expectedSpeed;
  };
  // Force: dv = f * 0.02 / m. Impulse: dv = f / m. (Box2D caps a step's move at 2 units.)
  const Case cases[] = {{ForceMode::Force, 900, 1, 18},
                        {ForceMode::Force, 900, 2, 9},
                        {ForceMode::Impulse, 40, 1, 40},
                        {ForceMode::Impulse, 40, 4, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mass);
    World world;
    world.physics().SetGravity({0, 0});
    auto& obj = world.CreateObject("bullet");
    auto& rb = obj.AddComponent<Rigidbody2D>();
    rb.mass = c.mass;
    obj.AddComponent<CircleCollider2D>().radius = 0.1f;
    rb.AddForce({0, c.force}, c.mode);
    if (c.mode == ForceMode::Impulse) {
      // An impulse shows in the velocity before any step has run; a force shows only after the
      // next step, so it is checked below.
      EXPECT_NEAR(rb.Velocity().y, c.expectedSpeed, 1e-3);
    }
    world.TickFrames(10);
    // Ten frames hold many steps, so a force that was kept and applied again in each would end far
    // above the expected speed.
    EXPECT_NEAR(rb.Velocity().y, c.expectedSpeed, 1e-3);
    EXPECT_NEAR(rb.Velocity().x, 0, 1e-6);
    EXPECT_GT(obj.Position().y, 0);
  }
}

TEST(Physics, GravityPullsDynamicBodiesOnly) {
  World world;
  world.physics().SetGravity({0, -10});
  auto& falling = world.CreateObject("falling");
  falling.AddComponent<Rigidbody2D>();
  auto& still = world.CreateObject("still");
  still.AddComponent<CircleCollider2D>();
  world.TickFrames(30);
  // Thirty frames are one second, in which a free fall at 10 covers about 5 units; the bound of -3
  // leaves room for how the steps add up.
  EXPECT_LT(falling.Position().y, -3);
  // A collider without a body is not moved by gravity at all, hence the exact comparison.
  EXPECT_EQ(still.Position().y, 0);
}

TEST(Physics, NoStepsWhileTimeIsStopped) {
  World world;
  world.physics().SetGravity({0, 0});
  auto& obj = world.CreateObject("b");
  auto& rb = obj.AddComponent<Rigidbody2D>();
  rb.SetVelocity({0, 10});
  world.clock().timeScale = 0;
  world.TickFrames(10);
  // The body keeps its velocity while time is stopped, but no step runs to move it, so its
  // position is exactly unchanged.
  EXPECT_EQ(obj.Position().y, 0);
  world.clock().timeScale = 1;
  world.TickFrames(30);
  // One second at speed 10 covers 10 units. The tolerance allows for about one step, which is 0.2
  // units.
  EXPECT_NEAR(obj.Position().y, 10, 0.25);
}

}  // namespace

namespace {

TEST(Triggers, AColliderScaledToNothingOverlapsNothing) {
  Scene s;
  s.mover->SetPosition({0.5f, 0, 0});
  s.world.TickFrames(2);
  ASSERT_EQ(s.log->events, std::vector<std::string>{"enter mover"});
  // A zero scale leaves the watcher's circle without area, which has to end the overlap like any
  // other way of leaving, with one exit.
  s.watcher->SetLocalScale({0, 0});  // folded away
  s.world.TickFrames(2);
  EXPECT_EQ(s.log->events, (std::vector<std::string>{"enter mover", "exit mover"}));
  s.watcher->SetLocalScale({1, 1});
  s.world.TickFrames(2);
  // Back at full size the overlap begins afresh, and a second enter makes three events.
  EXPECT_EQ(s.log->events.size(), 3u);
}

}  // namespace

namespace {

TEST(Triggers, ATouchThatBeginsAndEndsWithinOneFrameStillReportsBoth) {
  World world;
  world.physics().SetGravity({0, 0});
  auto& wall = world.CreateObject("wall");
  wall.AddComponent<CircleCollider2D>().radius = 0.05f;
  auto& log = wall.AddComponent<TriggerLog>();
  auto& bullet = world.CreateObject("bullet");
  bullet.SetPosition({-0.25f, 0, 0});
  auto& rb = bullet.AddComponent<Rigidbody2D>();
  bullet.AddComponent<CircleCollider2D>().radius = 0.05f;
  rb.SetVelocity({10, 0});
  // The radii add up to 0.1. After one step the bullet is at x -0.05 and touches, after two it is
  // at 0.15 and does not, so comparing overlaps only once a frame would miss both events.
  world.Tick(0.1);  // five steps of 0.2 units: it overlaps the wall after one step only
  EXPECT_EQ(log.events, (std::vector<std::string>{"enter bullet", "exit bullet"}));
}

}  // namespace

namespace {

// A long thin bar turning with its object (as a circle's shields do): a small body beside it is
// touched only once the bar has turned onto it, and left when it turns away.
TEST(Triggers, TurnedBoxesAndOffCentreShapesOverlapWhereTheyHaveTurnedTo) {
  // Angles go counterclockwise from +x, and the probe waits at (0, 2.5). At 90 the bar covers y -1
  // to 3 and reaches it; at -90 it covers -3 to 1 and does not. 450 is a full turn plus 90, so it
  // must act like 90.
  struct Case {
    bool box;
    float rotation;
    bool touching;
  } cases[] = {
      {true, 0, false},   {true, 90, true},  {true, -90, false},
      {true, 180, false}, {true, 45, false}, {true, 450, true},
      {false, 0, false},  {false, 90, true}, {false, 180, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.box) + " " + std::to_string(c.rotation));
    World world;
    world.physics().SetGravity({0, 0});
    GameObject& bar = world.CreateObject("bar");
    if (c.box) {
      auto& box = bar.AddComponent<BoxCollider2D>();
      box.size = {4, 0.4f};
      box.offset = {1, 0};  // from x -1 to 3 unturned: turned 90 degrees it reaches y 3
    } else {
      auto& disc = bar.AddComponent<CircleCollider2D>();
      disc.radius = 0.5f;
      // The disc's centre is 2.5 along +x, so a turn of 90 degrees puts it right on the probe.
      disc.offset = {2.5f, 0};
    }
    auto* log = &bar.AddComponent<TriggerLog>();
    GameObject& probe = world.CreateObject("probe");
    probe.SetPosition({0, 2.5f, 0});
    auto& rb = probe.AddComponent<Rigidbody2D>();
    // The bar has only a collider, so the probe has to bring the body that makes them a pair.
    rb.bodyType = BodyType::Kinematic;
    probe.AddComponent<CircleCollider2D>().radius = 0.2f;
    // Steps run with the bar unturned first, so the shapes are already in use when the rotation
    // changes and have to follow it.
    world.TickFrames(2);
    bar.SetLocalRotation(c.rotation);
    world.TickFrames(2);
    EXPECT_EQ(!log->events.empty(), c.touching);
    if (c.touching) {
      // Another quarter turn points the bar along -x, away from the probe, which must give exactly
      // one exit.
      bar.SetLocalRotation(c.rotation + 90);
      world.TickFrames(2);
      EXPECT_EQ(log->events, (std::vector<std::string>{"enter probe", "exit probe"}));
    }
  }
}

}  // namespace
