#pragma once
// Downloading a picture from a link; the answer comes back through the caller's main-thread
// queue. A download may never answer: callers bound their wait.
#include <functional>
#include <string>

#include "engine/main_thread_queue.h"
#include "platform/social/social_sdk.h"

namespace ringshot::platform {

struct DownloadedPicture {
  bool ok = false;
  std::string error;  // network, HTTP or decoding error text
  SocialImage image;
};

class PictureDownloader {
 public:
  virtual ~PictureDownloader() = default;
  virtual void Get(const std::string& url, std::function<void(DownloadedPicture)> done) = 0;
};

// file:// links read and decoded; other schemes answer with an error (no HTTP client here).
class FilePictureDownloader : public PictureDownloader {
 public:
  explicit FilePictureDownloader(engine::MainThreadQueue& mainThread) : m_main(mainThread) {}
  void Get(const std::string& url, std::function<void(DownloadedPicture)> done) override;

 private:
  engine::MainThreadQueue& m_main;
};

// Tests: requests wait until the test answers them (or never, to show a time-out).
class ScriptedPictureDownloader : public PictureDownloader {
 public:
  struct Request {
    std::string url;
    std::function<void(DownloadedPicture)> done;
  };
  void Get(const std::string& url, std::function<void(DownloadedPicture)> done) override {
    requests.push_back({url, std::move(done)});
  }
  std::vector<Request> requests;
};

}  // namespace ringshot::platform
