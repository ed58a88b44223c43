/*
 * Checks coroutine routines, the holds on the clock and the queue for work from other threads. A
 * routine starts on a component, runs at once to its first co_await and is then resumed by the
 * world's ticks, between Update and LateUpdate. Most tests let a routine write a frame number or a
 * counter through references and compare it after a known number of ticks. Frames last 1/30 second
 * by default, which is where the expected frame numbers come from.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/world.h"

using namespace ringshot::engine;

namespace {

class Host : public Component {
 public:
  std::vector<std::string>* journal = nullptr;
  void Update() override {
    if (journal) journal->push_back("Update");
  }
  void LateUpdate() override {
    if (journal) journal->push_back("LateUpdate");
  }
};

// The parameters are references kept in the coroutine, so doneFrame and the world must still exist
// when it resumes. The frame number is written only once the wait is over.
Routine WaitThenMark(bool realtime, double seconds, int& doneFrame, World& w) {
  if (realtime)
    co_await WaitForSecondsRealtime(seconds);
  else
    co_await WaitForSeconds(seconds);
  doneFrame = static_cast<int>(w.clock().frameCount);
}

TEST(Routines, WaitForSecondsFollowsTheTimeScaleRealtimeDoesNot) {
  struct Case {
    double timeScale;
    bool realtime;
    int expectedFrame;  // -1: still waiting after 120 frames
  };
  // One second is 30 frames at full speed. At scale 0.5 each frame adds half as much game time, so
  // it takes 60, and at 0 the wait never ends, while a realtime wait takes 30 in each case.
  const Case cases[] = {
      {1.0, false, 30}, {0.5, false, 60}, {0.0, false, -1},
      {1.0, true, 30},  {0.5, true, 30},  {0.0, true, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.timeScale << " realtime " << c.realtime);
    World world;
    auto& host = world.CreateObject("h").AddComponent<Host>();
    world.clock().timeScale = c.timeScale;
    int done = -1;
    host.StartRoutine(WaitThenMark(c.realtime, 1.0, done, world));
    world.TickFrames(120);
    EXPECT_EQ(done, c.expectedFrame);
  }
}

// Game time is held by whoever stops it, each under its own key: it runs again only when the
// last one lets go, and no holder can give back a hold it does not have.
TEST(Clock, RunsAgainOnlyWhenTheLastHolderLetsGo) {
  World world;
  Clock& clock = world.clock();
  // Only the addresses of these two serve as keys; their values are not used.
  int pause = 0, ad = 0;
  clock.Hold(&ad);
  clock.Hold(&pause);
  clock.Hold(&pause);  // once more under the same key: still one hold
  EXPECT_EQ(clock.Holds(), 2u);
  clock.Release(&ad);
  clock.Release(&ad);  // not held any more: nothing
  EXPECT_TRUE(clock.Held());
  world.Tick(Clock::kFrame);
  // The ad's hold was given back twice, yet the pause still stops time: a surplus release must not
  // use up another holder's.
  EXPECT_EQ(clock.time, 0);
  clock.Release(&pause);
  EXPECT_FALSE(clock.Held());
  EXPECT_EQ(clock.timeScale, 1);
  world.Tick(Clock::kFrame);
  EXPECT_NEAR(clock.time, Clock::kFrame, 1e-12);
}

TEST(Routines, TwelveFramesMakePointFourSeconds) {
  World world;
  auto& host = world.CreateObject("h").AddComponent<Host>();
  int done = -1;
  host.StartRoutine(WaitThenMark(false, 0.4, done, world));
  // Eleven frames are 0.367 seconds, still short. The twelfth brings the sum to 0.4, and rounding
  // in that sum must not push the end to a thirteenth.
  world.TickFrames(11);
  EXPECT_EQ(done, -1);
  world.Tick();
  EXPECT_EQ(done, 12);
}

Routine Steps(std::vector<std::string>& j) {
  j.push_back("before");
  co_await NextFrame();
  j.push_back("resumed");
}

TEST(Routines, RunsToFirstAwaitAtOnceAndNextFrameResumesBetweenUpdateAndLateUpdate) {
  std::vector<std::string> j;  // outlives the world
  World world;
  auto& host = world.CreateObject("h").AddComponent<Host>();
  host.StartRoutine(Steps(j));
  EXPECT_EQ(j, std::vector<std::string>{"before"});
  // Attached only after the routine has started, so the journal shows "before" first and then a
  // single frame's order.
  host.journal = &j;
  world.Tick();
  EXPECT_EQ(j, (std::vector<std::string>{"before", "Update", "resumed", "LateUpdate"}));
}

// Lives in a coroutine as a local, so its destructor counts how often that coroutine's frame is
// torn down.
struct Sentinel {
  int* destroyed;
  ~Sentinel() { ++*destroyed; }
};

// It never returns by itself, so its Sentinel can only be destroyed by ending the routine from
// outside.
Routine Forever(int& destroyed, int& ticks) {
  Sentinel s{&destroyed};
  for (;;) {
    co_await NextFrame();
    ++ticks;
  }
}

TEST(Routines, EndedWithTheirObjectAndLocalsDestroyed) {
  enum class How { Deactivate, Destroy, Stop, StopAll };
  for (How how : {How::Deactivate, How::Destroy, How::Stop, How::StopAll}) {
    SCOPED_TRACE(static_cast<int>(how));
    World world;
    auto& obj = world.CreateObject("h");
    auto& child = world.CreateObject("child", &obj);
    auto& host = child.AddComponent<Host>();
    int destroyed = 0, ticks = 0;
    RoutineHandle h = host.StartRoutine(Forever(destroyed, ticks));
    world.TickFrames(3);
    EXPECT_EQ(ticks, 3);
    switch (how) {
      // The routine belongs to the child, while the parent is deactivated or destroyed, so the end
      // has to reach down the hierarchy.
      case How::Deactivate: obj.SetActive(false); break;
      case How::Destroy: world.Destroy(obj); break;
      case How::Stop: host.StopRoutine(h); break;
      case How::StopAll: host.StopAllRoutines(); break;
    }
    world.TickFrames(3);
    // Exactly one means the locals were released and not released twice; ticks staying at 3 means
    // it was not resumed again.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ticks, 3);
    if (how == How::Deactivate) {
      obj.SetActive(true);  // re-activating does not revive it
      world.TickFrames(2);
      EXPECT_EQ(ticks, 3);
    }
    EXPECT_EQ(world.RoutineCount(), 0u);
  }
}

// Takes a pointer to the handle because the body starts running before StartRoutine has returned
// it. The pointer is read only after the first await, when the caller has stored the handle.
Routine StopsItself(Component& self, RoutineHandle* me, int& after, int& destroyed) {
  Sentinel s{&destroyed};
  co_await NextFrame();
  self.StopRoutine(*me);
  ++after;  // still runs: the stop takes effect at the next suspension
  co_await NextFrame();
  ++after;
}

TEST(Routines, StoppingTheRunningRoutineTakesEffectWhenItSuspends) {
  World world;
  auto& host = world.CreateObject("h").AddComponent<Host>();
  RoutineHandle h;
  int after = 0, destroyed = 0;
  h = host.StartRoutine(StopsItself(host, &h, after, destroyed));
  world.TickFrames(4);
  // The first increment runs after the stop, the second lies behind the next await and is never
  // reached.
  EXPECT_EQ(after, 1);
  EXPECT_EQ(destroyed, 1);
}

Routine Until(bool& flag, int& done, World& w) {
  // The flag is captured by reference, so a change made while the routine waits is seen by the
  // next check.
  co_await WaitUntil([&flag] { return flag; });
  done = static_cast<int>(w.clock().frameCount);
}

TEST(Routines, WaitUntilChecksEveryFrame) {
  World world;
  auto& host = world.CreateObject("h").AddComponent<Host>();
  bool flag = false;
  int done = -1;
  host.StartRoutine(Until(flag, done, world));
  world.TickFrames(5);
  EXPECT_EQ(done, -1);
  flag = true;
  world.Tick();
  // Five frames pass with the flag down. It is raised before the sixth, and that same frame both
  // checks it and resumes the routine.
  EXPECT_EQ(done, 6);
}

TEST(MainThreadQueue, PostedWorkRunsInTheFrame) {
  World world;
  int ran = 0;
  std::thread t([&] { world.mainThread().Post([&] { ++ran; }); });
  // Joining first shows that the work was posted, and that the posting thread did not run it; the
  // next Tick does.
  t.join();
  EXPECT_EQ(ran, 0);
  world.Tick();
  EXPECT_EQ(ran, 1);
}

}  // namespace
