#pragma once
// The desktop's video player: FFmpeg opens the link (file:// or http://) and decodes on a worker
// thread, which keeps the newest frame as RGBA for the main thread to take. Opening and every
// read are bounded by a time-out, so a link that never answers ends in an error, not a stuck
// worker. Looping seeks back to the start at the end of the clip.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/video_player.h"

namespace ringshot::platform {

class FfmpegVideoPlayer : public VideoPlayer {
 public:
  explicit FfmpegVideoPlayer(double timeoutSeconds = 5) : m_timeout(timeoutSeconds) {}
  ~FfmpegVideoPlayer() override;

  void Prepare() override;
  bool IsPrepared() const override { return m_prepared.load(); }
  void Play() override;
  bool IsPlaying() const override {
    return m_playing.load() && m_prepared.load() && !m_failed.load();
  }
  std::string Error() const override;

  // The newest decoded frame, when it is newer than `since`; called on the main thread.
  bool TakeFrame(VideoFrame& into, std::int64_t since) const override;
  int Loops() const { return m_loops.load(); }
  bool Finished() const { return m_done.load(); }  // the worker has ended (error, end, or stop)

 private:
  void Run(std::string link, bool loop);
  void Fail(const std::string& why);

  double m_timeout;
  std::thread m_worker;
  std::atomic<bool> m_stop{false}, m_prepared{false}, m_playing{false}, m_failed{false},
      m_done{false};
  std::atomic<int> m_loops{0};
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  VideoFrame m_frame;
  std::string m_error;
};

class FfmpegVideoPlayerMaker : public VideoPlayerMaker {
 public:
  std::unique_ptr<VideoPlayer> Make() override { return std::make_unique<FfmpegVideoPlayer>(); }
};

// Writes `frames` RGBA pictures of width x height as a clip at `fps` (VP8 in Matroska, which
// browsers play too; MPEG-4 Part 2 where FFmpeg has no VP8 encoder). False, with *error, when it cannot.
bool WriteClip(const std::string& path, int width, int height, int fps,
               const std::vector<std::vector<std::uint8_t>>& frames, std::string* error = nullptr);

}  // namespace ringshot::platform
