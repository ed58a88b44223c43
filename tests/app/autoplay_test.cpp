// The built-in player reaches a score of 30 within two minutes on most seeds.
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace ringshot {
namespace {

using testing_app::Game;

struct Outcome {
  int score = 0;
  int frames = 0;
  bool ended = false;  // the run was lost
};

Outcome PlaySeed(std::uint64_t seed) {
  Game g(seed);
  if (!g.Ready()) return {};
  if (!g.StartRun("EndlessButton")) return {};
  g.host.SetAutoplay(true);
  Outcome out;
  const int limit = 120 * 30;
  for (int f = 0; f < limit; ++f) {
    g.Frames(1);
    auto d = g.Dump();
    out.score = std::max(out.score, d["score"].get<int>());
    out.frames = f + 1;
    if (out.score >= 30) break;
    if (d["ball"]["notshoot"].get<bool>() || d["state"] != "PLAYING") {
      out.ended = true;
      break;
    }
  }
  return out;
}

TEST(AutoplayTest, ReachesThirtyWithinTwoMinutesOnEightSeedsOfTen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A measure of the built-in player over ten runs, not of memory: the plain build plays it, and
  // the sanitizers see the same runs' code in HudClear and the replay tests.
  GTEST_SKIP() << "ten runs of the built-in player: measured on the plain build";
#endif
  int reached = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    Outcome o = PlaySeed(seed);
    std::printf("seed %2llu: score %d after %.1f s%s\n", static_cast<unsigned long long>(seed),
                o.score, o.frames / 30.0, o.ended ? " (run lost)" : "");
    if (o.score >= 30) ++reached;
  }
  EXPECT_GE(reached, 8);
}

}  // namespace
}  // namespace ringshot
