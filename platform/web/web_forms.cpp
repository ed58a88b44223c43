#include "platform/web/web_forms.h"

#include <emscripten.h>

#include <mutex>
#include <utility>

#include "platform/png_image.h"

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

class OfflineHttpClient : public HttpClient {
 public:
  void Send(HttpRequest, Done done) override {
    done(HttpResponse{0, {}, "the page has no connection to a game server"});
  }
  void WaitIdle() override {}
};

class OfflinePictureDownloader : public PictureDownloader {
 public:
  explicit OfflinePictureDownloader(engine::MainThreadQueue& mainThread) : m_main(mainThread) {}
  void Get(const std::string& url, std::function<void(DownloadedPicture)> done) override {
    m_main.Post([done = std::move(done), url] {
      DownloadedPicture answer;
      answer.error = "the page cannot download " + url + " yet";
      done(std::move(answer));
    });
  }

 private:
  engine::MainThreadQueue& m_main;
};

}  // namespace

std::unique_ptr<AudioOut> MakeWebAudioOut() { return std::make_unique<RecordingAudioOut>(); }
std::unique_ptr<LinkOpener> MakeWebLinkOpener() { return std::make_unique<WebLinkOpener>(); }
std::unique_ptr<HapticsOut> MakeWebHaptics() { return std::make_unique<WebHaptics>(); }
std::unique_ptr<HttpClient> MakeWebHttpClient() { return std::make_unique<OfflineHttpClient>(); }
std::unique_ptr<PictureDownloader> MakeWebPictureDownloader(engine::MainThreadQueue& mainThread) {
  return std::make_unique<OfflinePictureDownloader>(mainThread);
}

void SyncWebStorage() { rs_sync_storage(); }

}  // namespace ringshot::platform::web

namespace ringshot::platform {

// The page has no picture decoder of its own yet.
std::optional<SocialImage> DecodePicture(std::string_view, std::string* error) {
  if (error) *error = "the page cannot decode pictures yet";
  return std::nullopt;
}

void EndPictureDecodingOnThisThread() {}

}  // namespace ringshot::platform
