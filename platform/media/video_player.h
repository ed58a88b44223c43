#pragma once
// A video player that streams from a link (file:// or http://): looping, a prepared flag, and
// play. The card makes one per activation; the maker is the factory's.
#include <memory>
#include <string>

namespace ringshot::platform {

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
};

class VideoPlayerMaker {
 public:
  virtual ~VideoPlayerMaker() = default;
  virtual std::unique_ptr<VideoPlayer> Make() = 0;
};

// This build decodes no video: a player that never prepares and says why.
class NoVideoPlayer : public VideoPlayer {
 public:
  void Prepare() override {}
  bool IsPrepared() const override { return false; }
  void Play() override {}
  bool IsPlaying() const override { return false; }
  std::string Error() const override { return "video decoding is not built in"; }
};

class NoVideoPlayerMaker : public VideoPlayerMaker {
 public:
  std::unique_ptr<VideoPlayer> Make() override { return std::make_unique<NoVideoPlayer>(); }
};

}  // namespace ringshot::platform
