// The desktop HTTP client: libcurl's easy interface as the queued client's transport. The easy
// handle is kept between requests, so its connection to the server stays open (keep-alive).
#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "platform/http/curl_callbacks.h"
#include "platform/http/http_client.h"
#include "platform/http/queued_http_client.h"

namespace ringshot::platform {

namespace {

// A request's own limit wins when above zero: 250 stays 250, while 0 with a fallback of 10000
// gives 10000.
long Millis(std::chrono::milliseconds wanted, std::chrono::milliseconds fallback) {
  return static_cast<long>((wanted.count() > 0 ? wanted : fallback).count());
}

// Owns one easy handle and reuses it for each request. The handle must not be used by two threads
// at once, which holds because the queued client calls Perform from its single worker.
class CurlTransport : public HttpTransport {
 public:
  explicit CurlTransport(const HttpClientOptions& options) : m_options(options), m_curl(Init()) {}
  ~CurlTransport() override {
    if (m_curl) curl_easy_cleanup(m_curl);
  }

  HttpResponse Perform(const HttpRequest& request, const std::atomic<bool>& stop) override {
    if (!m_curl) return HttpResponse{0, {}, "libcurl could not start"};
    return Exchange(m_curl, request, stop);
  }

 private:
  static CURL* Init() {
    // libcurl's global set-up is process-wide, so it runs once however many clients are made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return curl_easy_init();
  }

  HttpResponse Exchange(CURL* curl, const HttpRequest& r, const std::atomic<bool>& stop) {
    HttpResponse out;
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_reset(curl);  // keeps the open connection, forgets the last request's options
    curl_slist* headers = nullptr;
    // libcurl copies each header string, so the temporaries may go, but the list itself must
    // outlive the transfer.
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
      // libcurl keeps only a pointer to the body, which stays valid because the request outlives
      // this call. The explicit size lets the body contain zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     Millis(r.connectTimeout, m_options.connectTimeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, Millis(r.timeout, m_options.timeout));
    // Time-outs must not rely on signals in a process with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &curl::AppendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
    // Progress reports are off by default, and without them the stop flag would not be looked at.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &curl::StopWhenFlagged);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
      // A transfer that broke off may have left part of a body. It is dropped, and the non-empty
      // error makes Answered() false.
      out.body.clear();
      out.error = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
      return out;
    }
    // Any HTTP status counts as an answer: a 404 returns status 404 with its body and no error.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    out.status = static_cast<int>(status);
    return out;
  }

  HttpClientOptions m_options;
  CURL* m_curl;  // kept between requests, with its open connection
};

}  // namespace

std::unique_ptr<HttpClient> MakeCurlHttpClient(const HttpClientOptions& options) {
  return std::make_unique<QueuedHttpClient>(std::make_unique<CurlTransport>(options));
}

}  // namespace ringshot::platform
