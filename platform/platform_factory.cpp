/*
 * Turns the form held in the options into a concrete object for each platform layer. A Make method
 * returns early for the forms it singles out and ends in a default, so the order of its tests
 * decides what a form gets. The preprocessor also splits browser code from desktop code, so a
 * form's own branch may not exist in a given build. The options are the only state kept here: Make
 * calls hand a new object to the caller, while OpenPrefs returns the store that the whole process
 * shares.
 */
#include "platform/platform_factory.h"

#include "platform/ads/scripted_ad_sdk.h"
#include "platform/device/scripted_link_opener.h"
#include "platform/http/scripted_http_client.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/web_forms.h"
#else
#include "platform/ffmpeg/ffmpeg_video_player.h"
#endif
#include "platform/media/scripted_video_player.h"
#include "platform/prefs/player_prefs.h"
#include "platform/social/desktop_social_sdk.h"
#include "platform/social/scripted_social_sdk.h"

namespace ringshot::platform {

PlatformFactory::PlatformFactory(PlatformOptions options) : m_options(std::move(options)) {}

std::unique_ptr<AudioOut> PlatformFactory::MakeAudioOut() const {
#ifdef __EMSCRIPTEN__
  if (m_options.form == PlatformForm::Web) return web::MakeWebAudioOut();
#else
  if (m_options.form == PlatformForm::Desktop) return MakeSdlAudioOut(m_options.soundProbe);
#endif
  // Besides headless and scripted runs, a form whose branch is not compiled in ends here, such as
  // Desktop in a web build.
  return std::make_unique<RecordingAudioOut>();
}

std::unique_ptr<AdSdk> PlatformFactory::MakeAdSdk(const AdNetworkSettings& settings,
                                                  bool headlessNetwork) const {
  if (!m_options.ads) return std::make_unique<NoAdsSdk>();
  if (m_options.form == PlatformForm::Scripted) return std::make_unique<ScriptedAdSdk>();
  // Only Headless looks at headlessNetwork. When it is true this test fails and the run gets the
  // same local network as Desktop.
  if (m_options.form == PlatformForm::Headless && !headlessNetwork)
    return std::make_unique<NoAdsSdk>();
  return std::make_unique<LocalAdNetwork>(settings);
}

std::unique_ptr<VideoPlayerMaker> PlatformFactory::MakeVideoPlayers() const {
  if (m_options.form == PlatformForm::Scripted) return std::make_unique<ScriptedVideoPlayerMaker>();
    // Headless runs keep no decoder: a worker's timing would make their dumps differ run to run.
#ifdef __EMSCRIPTEN__
  if (m_options.form == PlatformForm::Web) return web::MakeWebVideoPlayers();
  return std::make_unique<NoVideoPlayerMaker>();
#else
  if (m_options.form == PlatformForm::Headless) return std::make_unique<NoVideoPlayerMaker>();
  return std::make_unique<FfmpegVideoPlayerMaker>();
#endif
}

std::unique_ptr<PictureDownloader> PlatformFactory::MakePictureDownloader(
    engine::MainThreadQueue& mainThread) const {
  if (m_options.form == PlatformForm::Scripted)
    return std::make_unique<ScriptedPictureDownloader>();
#ifdef __EMSCRIPTEN__
  return web::MakeWebPictureDownloader(mainThread);
#else
  // The last argument is onWorker: true for Desktop, false for Headless, where Get fetches before
  // it returns. The 10 is the limit in seconds for each transfer.
  return std::make_unique<FilePictureDownloader>(mainThread, 10,
                                                 m_options.form == PlatformForm::Desktop);
#endif
}

std::unique_ptr<HapticsOut> PlatformFactory::MakeHaptics() const {
#ifdef __EMSCRIPTEN__
  if (m_options.form == PlatformForm::Web) return web::MakeWebHaptics();
#endif
  return std::make_unique<NoMotorHaptics>();
}

std::unique_ptr<LinkOpener> PlatformFactory::MakeLinkOpener() const {
#ifdef __EMSCRIPTEN__
  if (m_options.form == PlatformForm::Web) return web::MakeWebLinkOpener();
#else
  if (m_options.form == PlatformForm::Desktop) return MakeDesktopLinkOpener();
#endif
  return std::make_unique<ScriptedLinkOpener>();
}

std::unique_ptr<DeviceIdentity> PlatformFactory::MakeDeviceIdentity(
    const std::filesystem::path& dataDir) const {
  if (m_options.form == PlatformForm::Scripted) return std::make_unique<ScriptedDeviceIdentity>();
  return std::make_unique<FileDeviceIdentity>(dataDir);
}

std::unique_ptr<SocialSdk> PlatformFactory::MakeSocialSdk(
    engine::MainThreadQueue& mainThread, std::shared_ptr<SocialIdentityService> provider) const {
  if (m_options.form == PlatformForm::Scripted)
    return std::make_unique<ScriptedSocialSdk>(mainThread);
  return std::make_unique<DesktopSocialSdk>(mainThread, std::move(provider));
}

std::unique_ptr<HttpClient> PlatformFactory::MakeHttpClient(
    const HttpClientOptions& options) const {
  if (m_options.form == PlatformForm::Scripted) {
    // The handler ignores its request, so the answer is the same whatever is asked and however
    // often.
    return std::make_unique<ScriptedHttpClient>([](const HttpRequest&) {
      return HttpResponse{0, {}, "a scripted run has no network"};
    });
  }
#ifdef __EMSCRIPTEN__
  return web::MakeWebHttpClient(options);
#else
  return MakeCurlHttpClient(options);
#endif
}

// The caller does not own the result. A later call that opens or closes the store destroys the
// object behind this reference, so fetch it again after such a call.
PrefsStore& PlatformFactory::OpenPrefs(const std::filesystem::path& dataDir) const {
  if (m_options.form == PlatformForm::Scripted) {
    PlayerPrefs::Close();  // a fresh, empty store in memory
    return PlayerPrefs::Store();
  }
  // Store() creates a memory store only when none exists; one that is already open is returned
  // with its contents.
  if (dataDir.empty()) return PlayerPrefs::Store();  // nowhere to keep them: memory only
  return PlayerPrefs::Open(dataDir);
}

}  // namespace ringshot::platform
