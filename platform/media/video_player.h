#pragma once
// A video player that streams from a link (file:// or http://): looping, a prepared flag, and
// play. The card makes one per activation; the maker is the factory's.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ringshot::platform {

struct VideoFrame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::int64_t number = -1;  // frames shown since the start, across loops
};

class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;
  bool playOnAwake = true;
  bool isLooping = false;
  std::string url;
  virtual void EnableAudioTrack(int track, bool enabled) { (void)track, (void)enabled; }
  virtual void Prepare() = 0;
  virtual bool IsPrepared() const = 0;
  virtual void Play() = 0;
  virtual bool IsPlaying() const = 0;
  // Why the link could not be prepared; empty while all is well.
  virtual std::string Error() const { return {}; }
  // The newest frame, when it is newer than `since` (main thread).
  virtual bool TakeFrame(VideoFrame& into, std::int64_t since) const {
    (void)into, (void)since;
    return false;
  }
};

class VideoPlayerMaker {
 public:
  virtual ~VideoPlayerMaker() = default;
  virtual std::unique_ptr<VideoPlayer> Make() = 0;
};

// A form with no decoder (headless runs): a player that never prepares.
class NoVideoPlayer : public VideoPlayer {
 public:
  void Prepare() override {}
  bool IsPrepared() const override { return false; }
  void Play() override {}
  bool IsPlaying() const override { return false; }
};

class NoVideoPlayerMaker : public VideoPlayerMaker {
 public:
  std::unique_ptr<VideoPlayer> Make() override { return std::make_unique<NoVideoPlayer>(); }
};

}  // namespace ringshot::platform
