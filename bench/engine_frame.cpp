// One frame of a busy world: 1,000 active components, 200 trigger bodies, 50 running routines.
// Goal: median frame <= 1 % of the 33.3 ms budget (333 us). goal_ratio = median / goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/physics.h"
#include "engine/world.h"

using namespace ringshot::engine;

namespace {

// Turns by speed times the frame's time step, so the rate does not depend on frame length: a
// deltaTime of 0.02 adds 0.9.
class Spinner : public Component {
 public:
  float speed = 45;
  void Update() override {
    auto& o = gameObject();
    o.SetLocalRotation(o.LocalRotation() + speed * static_cast<float>(world().clock().deltaTime));
  }
};

// Bullets that fly up through a column of circles and wrap around, so triggers keep firing.
class Wrapper : public Component {
 public:
  int enters = 0;
  void Update() override {
    // Only the height is reset; x and the body's velocity stay, so a bullet climbs the same column
    // again.
    Vec3 p = gameObject().Position();
    if (p.y > 20) gameObject().SetPosition({p.x, -20, 0});
  }
  void OnTriggerEnter2D(Collider2D&) override { ++enters; }
};

class Ticker : public Component {
 public:
  int beats = 0;
  // Never finishes, which keeps the number of running routines constant while frames are timed.
  Routine Beat(double every) {
    for (;;) {
      co_await WaitForSeconds(every);
      ++beats;
    }
  }
};

struct BusyWorld {
  World world{7};
  BusyWorld() {
    // Without gravity the bullets hold their 18 units a second and cross the 40 units from -20 to
    // 20 in about 2.2 seconds.
    world.physics().SetGravity({0, 0});
    int components = 0;
    for (int i = 0; i < 100; ++i) {  // 100 circles with trigger colliders
      auto& c = world.CreateObject("circle");
      // A grid of ten columns and ten rows: i = 57 is column 7, row 5, so x = 6 and y = 0.
      c.SetPosition({static_cast<float>(i % 10) * 3 - 15, static_cast<float>(i / 10) * 4 - 20, 0});
      c.AddComponent<CircleCollider2D>().radius = 0.9f;
      c.AddComponent<Spinner>();
      components += 2;
    }
    for (int i = 0; i < 100; ++i) {  // 100 bullets with bodies and trigger colliders
      auto& b = world.CreateObject("bullet");
      // Uses the same x columns as the circles, so the bullets' paths meet them; i % 7 staggers
      // the starting heights.
      b.SetPosition({static_cast<float>(i % 10) * 3 - 15, -20.0f + static_cast<float>(i % 7), 0});
      auto& rb = b.AddComponent<Rigidbody2D>();
      b.AddComponent<CircleCollider2D>().radius = 0.15f;
      b.AddComponent<Wrapper>();
      rb.SetVelocity({0, 18});
      components += 3;
    }
    for (int i = 0; i < 50; ++i) {  // 50 routines
      auto& t = world.CreateObject("ticker");
      auto& ticker = t.AddComponent<Ticker>();
      // Periods run from 0.1 to 0.59 seconds, so the routines do not all wake in the same frame.
      ticker.StartRoutine(ticker.Beat(0.1 + 0.01 * i));
      ++components;
    }
    // The loops above add 200, 300 and 50 components, so 450 spinners fill up the rest.
    while (components < 1000) {
      world.CreateObject("spinner").AddComponent<Spinner>();
      ++components;
    }
    world.TickFrames(30);  // settle: everything started
  }
};

void BM_EngineFrame(benchmark::State& state) {
  BusyWorld busy;
  std::vector<double> samples;
  samples.reserve(100000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    busy.world.Tick();
    auto t1 = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(samples.begin(), samples.end());
  double median = samples[samples.size() / 2];
  // The 99th percentile by index: 1,000 sorted samples give index 990.
  double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  state.counters["goal_ratio"] = median / 333.0;
  state.counters["contacts"] = static_cast<double>(busy.world.physics().ContactCount());
  state.counters["routines"] = static_cast<double>(busy.world.RoutineCount());
}
BENCHMARK(BM_EngineFrame)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
