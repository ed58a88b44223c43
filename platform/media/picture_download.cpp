/*
 * Fetches pictures from files or the web and delivers each result through the main thread's queue.
 * With a worker, Get queues a job and Run fetches jobs in order; without one, Get fetches on the
 * calling thread. The mutex guards the job queue, and the stop flag also ends a web transfer under
 * way.
 */
#include "platform/media/picture_download.h"

#include <curl/curl.h>

#include "platform/http/curl_callbacks.h"
#include "platform/media/picture_link.h"
#include "platform/png_image.h"

namespace ringshot::platform {

FilePictureDownloader::FilePictureDownloader(engine::MainThreadQueue& mainThread,
                                             double timeoutSeconds, bool onWorker)
    : m_main(mainThread), m_timeout(timeoutSeconds) {
  if (onWorker)
    m_worker = std::thread([this] {
      Run();
      EndPictureDecodingOnThisThread();
    });
}

FilePictureDownloader::~FilePictureDownloader() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    // Jobs not yet started are dropped without their `done` being called.
    m_jobs.clear();
  }
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void FilePictureDownloader::Get(const std::string& url,
                                std::function<void(DownloadedPicture)> done) {
  if (!m_worker.joinable()) {
    // The fetch happens while this capture is built, so Get blocks until it ends. Only `done`
    // waits for the main thread.
    m_main.Post([done = std::move(done), out = Fetch(url)]() mutable {
      if (done) done(std::move(out));
    });
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back({url, std::move(done)});
  }
  m_wake.notify_one();
}

void FilePictureDownloader::Run() {
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [&] { return m_stop.load() || !m_jobs.empty(); });
      if (m_stop) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    DownloadedPicture out = Fetch(job.url);
    // A result that arrives after stop is thrown away, so nothing is posted for a downloader that
    // is going.
    if (m_stop) return;
    m_main.Post([done = std::move(job.done), out = std::move(out)]() mutable {
      if (done) done(std::move(out));
    });
  }
}

DownloadedPicture FilePictureDownloader::Fetch(const std::string& url) {
  // Files and unsupported links are settled here; only web links go on to libcurl.
  switch (KindOfPictureLink(url)) {
    case PictureLink::File: return ReadPictureFile(url);
    case PictureLink::Other: return NotAPictureLink(url);
    case PictureLink::Web: break;
  }
  CURL* curl = curl_easy_init();
  if (!curl) return FailedPicture("cannot start a download");
  std::string bytes;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Seconds become whole milliseconds, so 2.5 gives 2500. The limit covers the whole transfer,
  // redirects included.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout * 1000));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &curl::AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &curl::StopWhenFlagged);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_stop);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // The error buffer has the more exact text but can be empty, in which case the general text for
  // the code is used.
  if (rc != CURLE_OK)
    return FailedPicture(url + ": " +
                         (error[0] ? std::string(error) : std::string(curl_easy_strerror(rc))));
  // Redirects have been followed by now, so this is the final answer's status. An error page must
  // not reach the picture decoder.
  if (status < 200 || status >= 300) return FailedPicture(url + ": HTTP " + std::to_string(status));
  return PictureFromBytes(url, bytes);
}

}  // namespace ringshot::platform
