// The JavaScript inside this file's EM_ASM blocks is not C++, and clang-format would break it.
// clang-format off
#include "platform/web/web_forms.h"

#include <emscripten.h>
#include <png.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/media/picture_link.h"
#include "platform/png_image.h"
#include "platform/sound_clips.h"

EM_JS(int, rs_open_link, (const char* address), {
  const w = window.open(UTF8ToString(address), "_blank", "noopener");
  return w === null ? 0 : 1;
});
EM_JS(void, rs_vibrate, (int ms), {
  if (navigator.vibrate) navigator.vibrate(ms);
});
EM_JS(void, rs_sync_storage, (), {
  if (typeof RingshotPage !== "undefined") RingshotPage.syncStorage();
});

// Sound: web/ringshot_audio.js (window.RingshotAudio).
EM_JS(void, rs_audio_clip, (const char* name, const float* samples, int count, int rate, int loop), {
  RingshotAudio.clip(UTF8ToString(name), new Float32Array(HEAPF32.buffer, samples, count).slice(), rate, loop !== 0);
});
EM_JS(void, rs_audio_effect, (const char* name), { RingshotAudio.effect(UTF8ToString(name)); });
EM_JS(void, rs_audio_music, (const char* name), { RingshotAudio.music(UTF8ToString(name)); });
EM_JS(void, rs_audio_stop, (), { RingshotAudio.stopMusic(); });

// One request on the calling worker, synchronously. headers: "name\nvalue\n" pairs. Returns the
// status (0 with the reason kept for rs_http_error when no answer came); the body waits in the
// worker for rs_http_take.
EM_JS(int, rs_http_send,
      (const char* method, const char* url, const char* headers, const char* body, int bodyLength, int timeoutMs), {
  const xhr = new XMLHttpRequest();
  self.ringshotHttp = {body: null, error: ""};
  try {
    xhr.open(UTF8ToString(method), UTF8ToString(url), false);
    xhr.responseType = "arraybuffer";
    xhr.timeout = timeoutMs;
    const lines = UTF8ToString(headers).split("\n");
    for (let i = 0; i + 1 < lines.length; i += 2) xhr.setRequestHeader(lines[i], lines[i + 1]);
    // Shared memory cannot be sent as it is: the body is copied out first.
    xhr.send(bodyLength > 0 ? new Uint8Array(HEAPU8.buffer, body, bodyLength).slice() : null);
  } catch (e) {
    self.ringshotHttp.error = (e && e.name === "TimeoutError") ? "the server did not answer in time"
        : "the server could not be reached (" + ((e && e.message) || e) + ")";
    return 0;
  }
  if (xhr.status === 0) {
    self.ringshotHttp.error = "the server could not be reached";
    return 0;
  }
  self.ringshotHttp.body = new Uint8Array(xhr.response || new ArrayBuffer(0));
  return xhr.status;
});
EM_JS(int, rs_http_body_length, (), { return self.ringshotHttp.body ? self.ringshotHttp.body.length : 0; });
EM_JS(void, rs_http_take, (char* into), {
  if (self.ringshotHttp.body) HEAPU8.set(self.ringshotHttp.body, into);
  self.ringshotHttp.body = null;
});
EM_JS(int, rs_http_error_length, (), { return lengthBytesUTF8(self.ringshotHttp.error) + 1; });
EM_JS(void, rs_http_error, (char* into, int size), { stringToUTF8(self.ringshotHttp.error, into, size); });

// A picture by http(s) through fetch; the answer calls ringshot_picture_arrived or _failed.
EM_JS(void, rs_fetch_picture, (int id, const char* url, int timeoutMs), {
  const address = UTF8ToString(url);
  const stop = new AbortController();
  const timer = setTimeout(() => stop.abort(), timeoutMs);
  fetch(address, {signal: stop.signal, credentials: "same-origin"})
      .then((r) => {
        if (!r.ok) throw new Error("HTTP " + r.status);
        return r.arrayBuffer();
      })
      .then((buffer) => {
        clearTimeout(timer);
        const bytes = new Uint8Array(buffer);
        const at = _malloc(Math.max(1, bytes.length));
        HEAPU8.set(bytes, at);
        _ringshot_picture_arrived(id, at, bytes.length);
        _free(at);
      })
      .catch((e) => {
        clearTimeout(timer);
        const text = address + ": " + (e.name === "AbortError" ? "no answer in time" : (e.message || String(e)));
        const size = lengthBytesUTF8(text) + 1;
        const at = _malloc(size);
        stringToUTF8(text, at, size);
        _ringshot_picture_failed(id, at);
        _free(at);
      });
});

// Video: web/ringshot_video.js (window.RingshotVideo).
EM_JS(void, rs_video_open, (int id, const char* url, int loop), {
  RingshotVideo.open(id, UTF8ToString(url), loop !== 0);
});
EM_JS(void, rs_video_play, (int id), { RingshotVideo.play(id); });
EM_JS(void, rs_video_close, (int id), { RingshotVideo.close(id); });
EM_JS(int, rs_video_state, (int id), { return RingshotVideo.state(id); });
EM_JS(int, rs_video_error_length, (int id), { return lengthBytesUTF8(RingshotVideo.error(id)) + 1; });
EM_JS(void, rs_video_error, (int id, char* into, int size), { stringToUTF8(RingshotVideo.error(id), into, size); });
// Frame number newer than `since`, its size in *width and *height; -1 when there is none.
EM_JS(double, rs_video_frame, (int id, double since, int* width, int* height), {
  const f = RingshotVideo.frame(id, since);
  if (!f) return -1;
  HEAP32[width >> 2] = f.width;
  HEAP32[height >> 2] = f.height;
  return f.number;
});
EM_JS(void, rs_video_copy, (int id, unsigned char* into), { RingshotVideo.copy(id, into); });

namespace ringshot::platform::web {
namespace {

class WebLinkOpener : public LinkOpener {
 public:
  bool Open(const std::string& address) override {
    if (!IsWebAddress(address)) return false;
    return rs_open_link(address.c_str()) != 0;
  }
};

class WebHaptics : public HapticsOut {
 public:
  void Play(HapticType type) override {
    int ms = 10;
    switch (type) {
      case HapticType::Selection: ms = 8; break;
      case HapticType::LightImpact: ms = 12; break;
      case HapticType::MediumImpact: ms = 20; break;
      case HapticType::HeavyImpact: ms = 35; break;
      case HapticType::Success: ms = 25; break;
      case HapticType::Warning: ms = 40; break;
      case HapticType::Failure: ms = 60; break;
    }
    rs_vibrate(ms);
  }
};

class WebAudioOut : public AudioOut {
 public:
  WebAudioOut() {
    for (const SoundClip& clip : SynthesiseGameClips()) {
      rs_audio_clip(clip.name.c_str(), clip.samples.data(), static_cast<int>(clip.samples.size()), kClipRate,
                    clip.loop ? 1 : 0);
    }
  }
  void PlayEffect(const std::string& clip) override { rs_audio_effect(clip.c_str()); }
  void PlayMusic(const std::string& clip) override { rs_audio_music(clip.c_str()); }
  void StopMusic() override { rs_audio_stop(); }
  // The page can always make sound once it has been touched.
  bool Available() const override { return true; }
};

// Every web client's requests go to a few workers the clients share: a page's thread pool is
// small, and the game's clients (documents, backend, sign-in, names, pictures, runs, the
// journal) idle most of the time. One client's requests still go one at a time in the order
// sent; different clients' go at once, as many as there are workers.
class XhrWorkers {
 public:
  static constexpr int kThreads = 3;

  struct Job {
    HttpRequest request;
    HttpClient::Done done;
  };
  // One client's queue; the workers take from the clients whose turn it is.
  struct Queue {
    std::deque<Job> jobs;
    bool running = false;  // one of its requests is out
    bool stopping = false;
    std::size_t inFlight = 0;
    std::condition_variable idle;
    HttpClientOptions options;
  };

  // Made with the first client and kept for the page's life, as the page's threads are.
  static XhrWorkers& Shared() {
    static XhrWorkers* workers = new XhrWorkers;
    return *workers;
  }

  void Push(Queue& queue, Job job) {
    {
      std::lock_guard lock(m_mutex);
      queue.jobs.push_back(std::move(job));
      ++queue.inFlight;
      if (!queue.running && queue.jobs.size() == 1) m_ready.push_back(&queue);
    }
    m_wake.notify_one();
  }

  // Waits until every request `queue` was given is answered; then it may go.
  void WaitIdle(Queue& queue, bool stop) {
    std::unique_lock lock(m_mutex);
    if (stop) queue.stopping = true;
    queue.idle.wait(lock, [&] { return queue.inFlight == 0; });
  }

 private:
  XhrWorkers() {
    for (int i = 0; i < kThreads; ++i) std::thread([this] { Run(); }).detach();
  }

  void Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
      m_wake.wait(lock, [this] { return !m_ready.empty(); });
      Queue& queue = *m_ready.front();
      m_ready.pop_front();
      Job job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
      queue.running = true;
      const bool stopping = queue.stopping;
      const HttpClientOptions options = queue.options;
      lock.unlock();
      HttpResponse answer;
      if (stopping) {
        answer.error = "the connection to the server was closed";
      } else {
        if (job.request.prepare) job.request.prepare(job.request);
        answer = Perform(job.request, options);
      }
      if (job.done) job.done(std::move(answer));
      job = {};  // the request's captures go before it counts as answered
      lock.lock();
      queue.running = false;
      if (!queue.jobs.empty()) {
        m_ready.push_back(&queue);
        m_wake.notify_one();
      }
      if (--queue.inFlight == 0) queue.idle.notify_all();
    }
  }

  static HttpResponse Perform(const HttpRequest& r, const HttpClientOptions& options) {
    HttpResponse out;
    if (r.url.rfind("http://", 0) != 0 && r.url.rfind("https://", 0) != 0) {
      out.error = "only http and https addresses are fetched";
      return out;
    }
    std::string headers;
    for (const auto& [name, value] : r.headers) {
      // A line break would split a header in two: such a header is not sent.
      if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
        continue;
      headers += name + "\n" + value + "\n";
    }
    // The browser has one time-out for the whole exchange: the longer of the two bounds.
    auto timeout = r.timeout.count() > 0 ? r.timeout : options.timeout;
    int status = rs_http_send(r.method.c_str(), r.url.c_str(), headers.c_str(), r.body.data(),
                              static_cast<int>(r.body.size()), static_cast<int>(timeout.count()));
    if (status == 0) {
      std::string error(static_cast<std::size_t>(rs_http_error_length()), '\0');
      rs_http_error(error.data(), static_cast<int>(error.size()));
      error.resize(error.find('\0'));
      out.error = error.empty() ? "the server could not be reached" : error;
      return out;
    }
    out.status = status;
    out.body.resize(static_cast<std::size_t>(rs_http_body_length()));
    rs_http_take(out.body.data());
    return out;
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Queue*> m_ready;  // clients with a request waiting and none out
};

class XhrHttpClient : public HttpClient {
 public:
  explicit XhrHttpClient(const HttpClientOptions& options) : m_workers(XhrWorkers::Shared()) {
    m_queue.options = options;
  }

  // Requests still queued are answered with an error; the one out finishes first.
  ~XhrHttpClient() override { m_workers.WaitIdle(m_queue, true); }

  void Send(HttpRequest request, Done done) override { m_workers.Push(m_queue, {std::move(request), std::move(done)}); }

  void WaitIdle() override { m_workers.WaitIdle(m_queue, false); }

 private:
  XhrWorkers& m_workers;
  XhrWorkers::Queue m_queue;
};

// Pictures on their way, by id (main thread only: fetch answers on the page's own thread).
struct PendingPicture {
  engine::MainThreadQueue* main = nullptr;
  std::function<void(DownloadedPicture)> done;
  std::shared_ptr<std::atomic<bool>> alive;
  std::string url;
};
std::map<int, PendingPicture> g_pictures;
int g_nextPicture = 0;

void Answer(PendingPicture pending, DownloadedPicture picture) {
  if (!pending.alive || !pending.alive->load()) return;
  pending.main->Post([done = std::move(pending.done), picture = std::move(picture)]() mutable {
    if (done) done(std::move(picture));
  });
}

class WebPictureDownloader : public PictureDownloader {
 public:
  WebPictureDownloader(engine::MainThreadQueue& mainThread, double timeoutSeconds)
      : m_main(mainThread), m_timeoutMs(static_cast<int>(timeoutSeconds * 1000)) {}
  // Answers still under way when the downloader goes are dropped.
  ~WebPictureDownloader() override { *m_alive = false; }

  void Get(const std::string& url, std::function<void(DownloadedPicture)> done) override {
    PendingPicture pending{&m_main, std::move(done), m_alive, url};
    switch (KindOfPictureLink(url)) {
      case PictureLink::File: return Answer(std::move(pending), ReadPictureFile(url));
      case PictureLink::Other: return Answer(std::move(pending), NotAPictureLink(url));
      case PictureLink::Web: break;
    }
    const int id = ++g_nextPicture;
    g_pictures[id] = std::move(pending);
    rs_fetch_picture(id, url.c_str(), m_timeoutMs);
  }

 private:
  engine::MainThreadQueue& m_main;
  int m_timeoutMs;
  // Outlives the downloader in the answers still waiting in g_pictures.
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

class WebVideoPlayer : public VideoPlayer {
 public:
  WebVideoPlayer() : m_id(++s_next) {}
  ~WebVideoPlayer() override {
    if (m_opened) rs_video_close(m_id);
  }

  void Prepare() override {
    if (m_opened) return;
    m_opened = true;
    rs_video_open(m_id, url.c_str(), isLooping ? 1 : 0);
    if (playOnAwake) Play();
  }
  // 0 loading, 1 ready, 2 playing, 3 failed
  bool IsPrepared() const override { return m_opened && rs_video_state(m_id) >= 1 && rs_video_state(m_id) <= 2; }
  void Play() override {
    if (m_opened) rs_video_play(m_id);
  }
  bool IsPlaying() const override { return m_opened && rs_video_state(m_id) == 2; }
  std::string Error() const override {
    if (!m_opened || rs_video_state(m_id) != 3) return {};
    std::string text(static_cast<std::size_t>(rs_video_error_length(m_id)), '\0');
    rs_video_error(m_id, text.data(), static_cast<int>(text.size()));
    text.resize(text.find('\0'));
    return text;
  }
  bool TakeFrame(VideoFrame& into, std::int64_t since) const override {
    if (!m_opened) return false;
    int width = 0, height = 0;
    const double number = rs_video_frame(m_id, static_cast<double>(since), &width, &height);
    if (number < 0 || width <= 0 || height <= 0) return false;
    into.width = width;
    into.height = height;
    into.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    rs_video_copy(m_id, into.rgba.data());
    into.number = static_cast<std::int64_t>(number);
    return true;
  }

 private:
  static inline int s_next = 0;
  int m_id;
  bool m_opened = false;
};

class WebVideoPlayerMaker : public VideoPlayerMaker {
 public:
  std::unique_ptr<VideoPlayer> Make() override { return std::make_unique<WebVideoPlayer>(); }
};

}  // namespace

std::unique_ptr<AudioOut> MakeWebAudioOut() { return std::make_unique<WebAudioOut>(); }
std::unique_ptr<LinkOpener> MakeWebLinkOpener() { return std::make_unique<WebLinkOpener>(); }
std::unique_ptr<HapticsOut> MakeWebHaptics() { return std::make_unique<WebHaptics>(); }
std::unique_ptr<HttpClient> MakeWebHttpClient(const HttpClientOptions& options) {
  return std::make_unique<XhrHttpClient>(options);
}
std::unique_ptr<PictureDownloader> MakeWebPictureDownloader(engine::MainThreadQueue& mainThread,
                                                            double timeoutSeconds) {
  return std::make_unique<WebPictureDownloader>(mainThread, timeoutSeconds);
}
std::unique_ptr<VideoPlayerMaker> MakeWebVideoPlayers() { return std::make_unique<WebVideoPlayerMaker>(); }

void SyncWebStorage() { rs_sync_storage(); }

}  // namespace ringshot::platform::web

namespace ringshot::platform {

// libpng's simplified reader: any PNG as 8-bit RGBA. Pictures past kMaxSide on a side are refused
// before their pixels are read.
std::optional<SocialImage> DecodePicture(std::string_view bytes, std::string* error) {
  constexpr png_uint_32 kMaxSide = 4096;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  auto fail = [&](std::string why) -> std::optional<SocialImage> {
    if (error) *error = std::move(why);
    png_image_free(&image);
    return std::nullopt;
  };
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    return fail("not a PNG picture (the page decodes PNG only)");
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(std::string("a broken PNG picture: ") + image.message);
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide)
    return fail("a PNG picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels is past the " + std::to_string(kMaxSide) + " a side the game shows");
  image.format = PNG_FORMAT_RGBA;
  SocialImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    return fail(std::string("a broken PNG picture: ") + image.message);
  return out;
}

void EndPictureDecodingOnThisThread() {}

namespace web {

void PictureArrived(int id, std::string_view bytes, const char* error) {
  auto it = g_pictures.find(id);
  if (it == g_pictures.end()) return;
  PendingPicture pending = std::move(it->second);
  g_pictures.erase(it);
  const std::string url = pending.url;
  Answer(std::move(pending), error ? FailedPicture(error) : PictureFromBytes(url, bytes));
}

}  // namespace web
}  // namespace ringshot::platform

extern "C" {
EMSCRIPTEN_KEEPALIVE void ringshot_picture_arrived(int id, const char* bytes, int length) {
  ringshot::platform::web::PictureArrived(id, std::string_view(bytes, static_cast<std::size_t>(length)), nullptr);
}
EMSCRIPTEN_KEEPALIVE void ringshot_picture_failed(int id, const char* error) {
  ringshot::platform::web::PictureArrived(id, {}, error);
}
}
// clang-format on
