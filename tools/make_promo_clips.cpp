// Renders the promoted games' short clips (rings orbiting a ball in each game's colours) and
// writes them under data/promo/. Run by hand when the clips change; the results are checked in.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ffmpeg/ffmpeg_video_player.h"

namespace {

// Each look becomes one clip: main renders all its frames in memory with Render, then hands them
// to WriteClip, with the slug as file name. Colours are 0xRRGGBB.
struct Look {
  const char* slug;
  unsigned fg, bg;
};

std::vector<std::uint8_t> Render(int size, int frame, int frames, const Look& look) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size * size * 4));
  const double pi = 3.14159265358979;
  // The angle for frame == frames would equal that of frame 0, so the clip loops without a doubled
  // frame; 30 frames give steps of 12 degrees.
  double t = 2 * pi * frame / frames;
  double cx = size / 2.0, cy = size / 2.0;
  double bx = cx + size * 0.28 * std::cos(t), by = cy + size * 0.28 * std::sin(t);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      double b = std::hypot(x + 0.5 - bx, y + 0.5 - by);
      // At size 64 the ring spans distances 15.36 to 20.48, and the ball's centre rides its
      // middle.
      bool ring = std::fabs(d - size * 0.28) < size * 0.04;
      bool ball = b < size * 0.1;
      // The ball is tested first so that it covers the ring.
      unsigned c = ball ? 0xffffffu : ring ? look.fg : look.bg;
      std::size_t i = static_cast<std::size_t>((y * size + x) * 4);
      // The casts keep the low eight bits: 0x35c7ff is stored as 0x35, 0xc7, 0xff, then opaque
      // alpha.
      px[i] = static_cast<std::uint8_t>(c >> 16);
      px[i + 1] = static_cast<std::uint8_t>(c >> 8);
      px[i + 2] = static_cast<std::uint8_t>(c);
      px[i + 3] = 255;
    }
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "data/promo";
  const Look looks[] = {{"orbit-dash", 0x35c7ff, 0x0e1424},
                        {"pop-tower", 0xff5a7a, 0x241018},
                        {"stack-sprint", 0x7ed957, 0x102414}};
  // One orbit lasts two seconds.
  const int size = 64, fps = 15, frames = 30;
  for (const Look& look : looks) {
    std::vector<std::vector<std::uint8_t>> clip;
    for (int f = 0; f < frames; ++f) clip.push_back(Render(size, f, frames, look));
    std::string path = dir + "/" + look.slug + ".mkv", error;
    if (!ringshot::platform::WriteClip(path, size, size, fps, clip, &error)) {
      std::fprintf(stderr, "make_promo_clips: %s: %s\n", path.c_str(), error.c_str());
      // The first failure ends the run; later looks are not rendered.
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
