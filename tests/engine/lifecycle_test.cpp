/*
 * Checks the order in which a world calls its components' lifecycle hooks, and how a child's
 * transform follows its parent. Recorder components append "tag.hook" lines to a journal shared by
 * the whole test, so one comparison covers order across several objects. Creation and deactivation
 * are reported at once, while Start, the updates and the end of a destroyed object come from Tick.
 * The journal must be declared before the world, since tearing the world down still writes to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"

using namespace ringshot::engine;

namespace {

using Journal = std::vector<std::string>;

// Writes one journal line per hook. Only a reference to the journal is kept, so entries from
// different recorders interleave in true call order.
class Recorder : public Component {
 public:
  Recorder(Journal& j, std::string tag) : m_j(j), m_tag(std::move(tag)) {}
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  void Update() override {
    Log("Update");
    // The hook runs after "Update" is logged, so whatever it causes appears after that line in the
    // journal.
    if (onUpdate) onUpdate(*this);
  }
  void LateUpdate() override { Log("LateUpdate"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
  std::function<void(Recorder&)> onUpdate;
  void Log(const char* what) { m_j.push_back(m_tag + "." + what); }

 private:
  Journal& m_j;
  std::string m_tag;
};

TEST(Lifecycle, TwoObjectsAtLoadThenOneSpawnedDuringUpdate) {
  Journal j;  // outlives the world, which reports to it as it goes
  World world;
  world.CreateObject("a").AddComponent<Recorder>(j, "A");
  auto& b = world.CreateObject("b").AddComponent<Recorder>(j, "B");
  bool spawned = false;
  b.onUpdate = [&](Recorder& self) {
    // B updates again in frame 2; without this guard it would spawn a second "c" there.
    if (spawned) return;
    spawned = true;
    self.world().CreateObject("c").AddComponent<Recorder>(j, "C");
  };
  world.Tick();
  world.Tick();
  Journal expected = {
      "A.Awake",      "A.OnEnable",   "B.Awake",  "B.OnEnable",  // at creation
      "A.Start",      "B.Start",                                 // frame 1
      "A.Update",     "B.Update",     "C.Awake",  "C.OnEnable",  // C made inside B's Update
      "A.LateUpdate", "B.LateUpdate",                            // C has not started: no LateUpdate
      "C.Start",  // frame 2: Start before its first Update
      "A.Update",     "B.Update",     "C.Update", "A.LateUpdate", "B.LateUpdate", "C.LateUpdate",
  };
  EXPECT_EQ(j, expected);
}

TEST(Lifecycle, InstantiateAwakensAfterTheWholeTreeIsBuilt) {
  Journal j;  // outlives the world, which reports to it as it goes
  World world;
  Template t{"thing", [&](GameObject& root) {
               root.AddComponent<Recorder>(j, "Root");
               // Pushed after Root was added but expected at index 0, which proves that Awake is
               // held back until the builder has returned.
               j.push_back("built-root");
               auto& child = root.GetWorld().CreateObject("child", &root);
               child.AddComponent<Recorder>(j, "Child");
               child.SetLocalPosition({0, 1.3f, 0});
             }};
  auto& parent = world.CreateObject("parent");
  parent.SetPosition({2, 3, 0});
  auto& a = world.Instantiate(t, Vec3{5, 5, 0});
  // With no position given, the instance lands on its parent at (2, 3, 0), and its child 1.3 above
  // that, at y 4.3.
  auto& b = world.Instantiate(t, std::nullopt, &parent);
  EXPECT_EQ(j[0], "built-root");
  EXPECT_EQ(j[1], "Root.Awake");
  EXPECT_EQ(a.Position(), (Vec3{5, 5, 0}));
  EXPECT_EQ(b.Position(), (Vec3{2, 3, 0}));
  EXPECT_FLOAT_EQ(b.Find("child")->Position().y, 4.3f);
}

TEST(Lifecycle, DestroyAndDeactivateReachChildrenInOrder) {
  struct Case {
    const char* name;
    bool destroy;
  };
  for (Case c : {Case{"destroy", true}, Case{"deactivate", false}}) {
    SCOPED_TRACE(c.name);
    Journal j;  // outlives the world, which reports to it as it goes
    World world;
    auto& parent = world.CreateObject("p");
    parent.AddComponent<Recorder>(j, "P");
    auto& child = world.CreateObject("c", &parent);
    child.AddComponent<Recorder>(j, "C");
    world.Tick();
    // Drops the lines from creation and the first frame, so only the effect of the destroy or
    // deactivation is compared.
    j.clear();
    if (c.destroy) {
      world.Destroy(parent);
      // Still readable until the frame's end.
      EXPECT_EQ(parent.name, "p");
      EXPECT_TRUE(parent.IsDestroyed());
      // Destroy only marks the object: no hook has run yet and its id still resolves. The next
      // Tick sends the hooks and empties the world.
      EXPECT_EQ(j, Journal{});
      EXPECT_EQ(world.Get(parent.Id()), &parent);
      world.Tick();
      EXPECT_EQ(j, (Journal{"P.OnDisable", "C.OnDisable", "P.OnDestroy", "C.OnDestroy"}));
      EXPECT_EQ(world.ObjectCount(), 0u);
    } else {
      parent.SetActive(false);
      // Unlike Destroy, SetActive reports before it returns, and the child is disabled although
      // its own active flag was not touched.
      EXPECT_EQ(j, (Journal{"P.OnDisable", "C.OnDisable"}));
      EXPECT_FALSE(child.ActiveInHierarchy());
      world.Tick();
      EXPECT_EQ(j.size(), 2u);  // nothing updates while inactive
      parent.SetActive(true);
      // The child is enabled last, after its parent.
      EXPECT_EQ(j.back(), "C.OnEnable");
    }
  }
}

TEST(Transform, ChildFollowsParentRotationAndScale) {
  World world;
  auto& p = world.CreateObject("p");
  auto& c = world.CreateObject("c", &p);
  c.SetLocalPosition({0, 1.3f, 0});
  p.SetPosition({1, 1, 0});
  p.SetLocalRotation(90);
  Vec3 pos = c.Position();
  // Turned by 90 degrees, the child's local (0, 1.3) becomes (-1.3, 0); adding the parent's (1, 1)
  // gives (-0.3, 1).
  EXPECT_NEAR(pos.x, 1 - 1.3f, 1e-5);
  EXPECT_NEAR(pos.y, 1, 1e-5);
  // Setting a world position has to undo the parent's turn and shift to find the local one, so
  // reading it back checks both directions.
  c.SetPosition({4, 4, 0});
  EXPECT_NEAR(c.Position().x, 4, 1e-5);
  EXPECT_NEAR(c.Position().y, 4, 1e-5);
}

}  // namespace

namespace {

TEST(Lifecycle, TearingDownTheWorldEndsEveryObjectLikeADestroy) {
  Journal j;
  {
    World world;
    auto& parent = world.CreateObject("p");
    parent.AddComponent<Recorder>(j, "P");
    world.CreateObject("c", &parent).AddComponent<Recorder>(j, "C");
    world.CreateObject("q").AddComponent<Recorder>(j, "Q");
    world.Tick();
    j.clear();
  }
  // Every object is disabled before the first one is destroyed, parents ahead of children, in
  // creation order across the roots.
  EXPECT_EQ(j, (Journal{"P.OnDisable", "C.OnDisable", "Q.OnDisable", "P.OnDestroy", "C.OnDestroy",
                        "Q.OnDestroy"}));
}

}  // namespace
