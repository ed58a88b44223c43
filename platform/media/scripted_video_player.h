#pragma once
// Scripted video players for tests: prepared when the test says so; every player made is seen
// through `made` (null once its owner released it).
#include <memory>
#include <vector>

#include "platform/media/video_player.h"

namespace ringshot::platform {

class ScriptedVideoPlayer : public VideoPlayer {
 public:
  explicit ScriptedVideoPlayer(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
  ~ScriptedVideoPlayer() override { *m_alive = false; }
  void Prepare() override { prepareAsked = true; }
  bool IsPrepared() const override { return prepareAsked && prepared; }
  void Play() override { playing = true; }
  bool IsPlaying() const override { return playing; }
  std::string Error() const override { return error; }
  // Hands out `frame` while playing, once per number the test gives it.
  bool TakeFrame(VideoFrame& into, std::int64_t since) const override {
    if (!playing || frame.number <= since) return false;
    into = frame;
    return true;
  }
  bool prepareAsked = false, prepared = false, playing = false;
  std::string error;
  VideoFrame frame;

 private:
  std::shared_ptr<bool> m_alive;
};

class ScriptedVideoPlayerMaker : public VideoPlayerMaker {
 public:
  struct Made {
    ScriptedVideoPlayer* player;
    std::shared_ptr<bool> alive;
  };
  std::unique_ptr<VideoPlayer> Make() override {
    auto alive = std::make_shared<bool>(true);
    auto p = std::make_unique<ScriptedVideoPlayer>(alive);
    p->prepared = prepareAll;
    made.push_back({p.get(), alive});
    return p;
  }
  int Alive() const {
    int n = 0;
    for (const Made& m : made) n += *m.alive ? 1 : 0;
    return n;
  }
  bool prepareAll = true;
  std::vector<Made> made;
};

}  // namespace ringshot::platform
