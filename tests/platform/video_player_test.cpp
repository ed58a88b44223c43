// The FFmpeg video player on real clips: a shipped clip prepares, plays and loops; a broken link
// and a server that never answers end in an error without blocking the caller.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/ffmpeg/ffmpeg_video_player.h"
#include "platform/share_dir.h"
#include "tests/support/silent_server.h"
#include "tests/support/temp_dir.h"

namespace ringshot::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The worker is a real thread: wait for it, bounded.
bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(FfmpegVideoPlayer, AShippedClipPreparesPlaysAndLoops) {
  FfmpegVideoPlayer player;
  player.url = "file://" + (ShareDir::Locate() / "promo" / "orbit-dash.mkv").string();
  player.isLooping = true;
  player.Prepare();
  ASSERT_TRUE(WaitFor([&] { return player.IsPrepared() || player.Finished(); })) << player.Error();
  ASSERT_TRUE(player.IsPrepared()) << player.Error();
  VideoFrame frame;
  ASSERT_TRUE(player.TakeFrame(frame, -1));
  EXPECT_EQ(frame.width, 64);
  EXPECT_EQ(frame.rgba.size(), 64u * 64u * 4u);
  EXPECT_FALSE(player.IsPlaying());
  // Prepared but not played: the picture holds on its first frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(player.TakeFrame(frame, 0));
  player.Play();
  EXPECT_TRUE(player.IsPlaying());
  // 30 frames at 15 a second: past the end in 2 s, and on from the start.
  ASSERT_TRUE(WaitFor([&] { return player.Loops() >= 1; }, 10)) << player.Error();
  ASSERT_TRUE(WaitFor([&] { return player.TakeFrame(frame, 30); }, 5));
  EXPECT_GT(frame.number, 30);
  EXPECT_TRUE(player.Error().empty());
}

TEST(FfmpegVideoPlayer, AClipWrittenByTheGameReadsBack) {
  testing::TempDir dir("clip");
  std::vector<std::vector<std::uint8_t>> frames(6, std::vector<std::uint8_t>(16 * 16 * 4, 200));
  std::string path = (dir.Path() / "c.mkv").string(), error;
  ASSERT_TRUE(WriteClip(path, 16, 16, 30, frames, &error)) << error;
  FfmpegVideoPlayer player;
  player.url = "file://" + path;
  player.Prepare();
  player.Play();
  ASSERT_TRUE(WaitFor([&] { return player.Finished(); }));
  EXPECT_TRUE(player.Error().empty()) << player.Error();
  VideoFrame frame;
  ASSERT_TRUE(player.TakeFrame(frame, -1));
  EXPECT_EQ(frame.number, 5) << "not looping: the last frame stays";
  EXPECT_EQ(player.Loops(), 0);
}

TEST(FfmpegVideoPlayer, BrokenAndSilentLinksEndInAnErrorWithoutBlocking) {
  // A server that takes the connection and never says a word.
  ringshot::testing::SilentServer server;
  ASSERT_TRUE(server.Ok());
  std::string silent = server.Url("/clip.mkv");

  for (const std::string& link : {std::string("file:///no/such/clip.mkv"), silent}) {
    SCOPED_TRACE(link);
    FfmpegVideoPlayer player(1.0);
    player.url = link;
    player.Prepare();
    player.Play();
    // The caller is back while the worker still waits on the silent server.
    if (link == silent) {
      EXPECT_FALSE(player.Finished());
    }
    ASSERT_TRUE(WaitFor([&] { return player.Finished(); }, 10));
    EXPECT_FALSE(player.IsPrepared());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.Error().empty());
  }
}

}  // namespace
}  // namespace ringshot::platform
