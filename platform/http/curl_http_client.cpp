// The desktop HTTP client: libcurl's easy interface on one worker thread. The easy handle is
// kept between requests, so its connection to the server stays open (keep-alive).
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/http/curl_callbacks.h"
#include "platform/http/http_client.h"

namespace ringshot::platform {

namespace {

long Millis(std::chrono::milliseconds wanted, std::chrono::milliseconds fallback) {
  return static_cast<long>((wanted.count() > 0 ? wanted : fallback).count());
}

class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpClientOptions& options) : m_options(options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_worker = std::thread([this] { Run(); });
  }

  ~CurlHttpClient() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_stop = true;  // ends the transfer under way through the progress callback
    m_wake.notify_all();
    m_worker.join();
  }

  void Send(HttpRequest request, Done done) override {
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back({std::move(request), std::move(done)});
      ++m_inFlight;
    }
    m_wake.notify_all();
  }

  void WaitIdle() override {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_inFlight == 0; });
  }

 private:
  struct Job {
    HttpRequest request;
    Done done;
  };

  void Run() {
    CURL* curl = curl_easy_init();
    while (true) {
      Job job;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) break;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      HttpResponse answer;
      if (m_stop) {
        answer.error = "the connection to the server was closed";
      } else {
        if (job.request.prepare) job.request.prepare(job.request);
        answer = curl ? Perform(curl, job.request) : HttpResponse{0, {}, "libcurl could not start"};
      }
      if (job.done) job.done(std::move(answer));
      std::lock_guard lock(m_mutex);
      if (--m_inFlight == 0) m_idle.notify_all();
    }
    if (curl) curl_easy_cleanup(curl);
  }

  HttpResponse Perform(CURL* curl, const HttpRequest& r) {
    HttpResponse out;
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_reset(curl);  // keeps the open connection, forgets the last request's options
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : r.headers)
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip before a larger body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     Millis(r.connectTimeout, m_options.connectTimeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, Millis(r.timeout, m_options.timeout));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &curl::AppendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &curl::StopWhenFlagged);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_stop);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
      out.body.clear();
      out.error = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
      return out;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    out.status = static_cast<int>(status);
    return out;
  }

  HttpClientOptions m_options;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Job> m_jobs;
  std::size_t m_inFlight = 0;
  bool m_stopping = false;
  std::atomic<bool> m_stop{false};
  std::thread m_worker;  // last: started once the rest is ready
};

}  // namespace

std::unique_ptr<HttpClient> MakeCurlHttpClient(const HttpClientOptions& options) {
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace ringshot::platform
