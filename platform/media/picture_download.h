#pragma once
// Downloading a picture from a link; the answer comes back through the caller's main-thread
// queue. A download may never answer: callers bound their wait.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/main_thread_queue.h"
#include "platform/social/social_image.h"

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

// The desktop form: http:// and https:// links fetched with libcurl and file:// links read, on
// one worker thread; decoded with SDL2_image. Every transfer is bounded by `timeoutSeconds`.
// Without a worker (headless runs) the fetch happens in Get and the answer still comes in a
// later step, so a run's frames do not depend on a thread's timing.
class FilePictureDownloader : public PictureDownloader {
 public:
  explicit FilePictureDownloader(engine::MainThreadQueue& mainThread, double timeoutSeconds = 10,
                                 bool onWorker = true);
  ~FilePictureDownloader() override;  // ends the transfer under way; queued ones are dropped
  void Get(const std::string& url, std::function<void(DownloadedPicture)> done) override;

 private:
  struct Job {
    std::string url;
    std::function<void(DownloadedPicture)> done;
  };
  void Run();
  DownloadedPicture Fetch(const std::string& url);

  engine::MainThreadQueue& m_main;
  double m_timeout;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  std::atomic<bool> m_stop{false};
  std::thread m_worker;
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
