// The HUD never hides the field: over whole autoplayed runs, in both modes, no frame draws the
// score or the run's clock over a circle or its shields, and the score is in sight most of the
// time all the same.
#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"

namespace ringshot {
namespace {

using testing_app::Game;

// The field's parts as the dump places them, mapped the way the renderer maps the world: the
// camera at the screen's centre, 60 reference pixels per unit (half-height 8), y up. A circle
// with its shields reaches 1.3 + 0.15 units from its centre.
constexpr float kPixelsPerUnit = 960.0f / 16;
constexpr float kReach = 1.45f;

engine::ScreenRect CircleRect(const nlohmann::json& circle, const nlohmann::json& camera) {
  float x = 270 + (circle["x"].get<float>() - camera["x"].get<float>()) * kPixelsPerUnit;
  float y = 480 - (circle["y"].get<float>() - camera["y"].get<float>()) * kPixelsPerUnit;
  float side = 2 * kReach * kPixelsPerUnit;
  return {{x, y}, {side, side}};
}

bool Overlap(const engine::ScreenRect& a, const engine::ScreenRect& b) {
  return std::abs(a.center.x - b.center.x) < (a.size.x + b.size.x) / 2 &&
         std::abs(a.center.y - b.center.y) < (a.size.y + b.size.y) / 2;
}

struct Seen {
  int frames = 0;
  int scoreShown = 0;
  int covered = 0;
  std::string first;  // the first covering frame, described
};

Seen PlaySeed(std::uint64_t seed, const char* mode) {
  Game g(seed);
  Seen seen;
  if (!g.Ready() || !g.StartRun(mode)) return seen;
  g.host.SetAutoplay(true);
  const int limit = 40 * 30;  // 40 s of play a seed
  for (int f = 0; f < limit; ++f) {
    g.Frames(1);
    auto d = g.Dump();
    if (d["state"] != "PLAYING" || d["ball"]["notshoot"].get<bool>()) break;  // the run is lost
    ++seen.frames;
    for (const char* name : {"Score", "Timer"}) {
      engine::GameObject* part = g.world().Find(name);
      if (!part || part->DrawAlpha() <= 0.001f) continue;
      if (std::string(name) == "Score") ++seen.scoreShown;
      engine::ScreenRect hud = g.world().ui().RectOf(*part);
      for (const auto& circle : d["circles"]) {
        if (!Overlap(hud, CircleRect(circle, d["camera"]))) continue;
        if (seen.covered++ == 0)
          seen.first = std::string(name) + " over circle " + circle["id"].dump() + " at frame " +
                       std::to_string(f);
      }
    }
  }
  return seen;
}

// Under the sanitizers, where a run plays about twenty times slower, each mode plays once; the
// plain build plays all ten seeds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kSeeds = 2;
#else
constexpr std::uint64_t kSeeds = 10;
#endif

TEST(HudClear, NoFrameDrawsTheHudOverACircleOrItsShieldsOverTenSeeds) {
  int frames = 0, shown = 0;
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const char* mode = seed % 2 ? "FastShotButton" : "EndlessButton";
    Seen s = PlaySeed(seed, mode);
    SCOPED_TRACE("seed " + std::to_string(seed) + " " + mode);
    ASSERT_GT(s.frames, 30) << "the run did not start";
    EXPECT_EQ(s.covered, 0) << s.first;
    frames += s.frames;
    shown += s.scoreShown;
  }
  std::printf("score in sight on %d of %d frames\n", shown, frames);
  // Stepping aside must not mean hiding for good: the score stays in sight most of the time.
  EXPECT_GT(shown, frames * 7 / 10);
}

}  // namespace
}  // namespace ringshot
