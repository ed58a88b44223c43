#pragma once
// The one place that makes the platform layers. The run's options pick the form of each: the
// desktop's real services, the headless runner's quiet ones, or the scripted ones tests drive.
// Game code asks here and sees only the layers' interfaces.
#include <filesystem>
#include <memory>

#include "engine/main_thread_queue.h"
#include "platform/ads/ad_sdk.h"
#include "platform/ads/local_ad_network.h"
#include "platform/audio_out.h"
#include "platform/device/device_id.h"
#include "platform/device/link_opener.h"
#include "platform/haptics.h"
#include "platform/http/http_client.h"
#include "platform/media/picture_download.h"
#include "platform/media/video_player.h"
#include "platform/prefs/prefs_store.h"
#include "platform/social/social_identity_service.h"
#include "platform/social/social_sdk.h"
#include "platform/sound_probe.h"

namespace ringshot::platform {

enum class PlatformForm {
  Desktop,   // sound card, window, the player's own preferences
  Headless,  // no device is opened; the preferences are still the data directory's
  Scripted,  // tests: every layer records or answers as the test says, nothing touches the disk
  Web,       // the browser page (web build only): the canvas, the page's storage
};

struct PlatformOptions {
  PlatformForm form = PlatformForm::Desktop;
  SoundProbe soundProbe = SoundProbe::FromSystem();  // desktop: is there sound hardware at all
  bool ads = true;  // false: no ad network whatever the form (a game that only plays a run back)
};

class PlatformFactory {
 public:
  explicit PlatformFactory(PlatformOptions options = {});

  PlatformForm Form() const { return m_options.form; }

  // Desktop: SDL2_mixer (silent when there is no sound hardware); web: WebAudio; otherwise a
  // silent recorder.
  std::unique_ptr<AudioOut> MakeAudioOut() const;
  // Desktop: the local ad network with `settings`; headless: no network (nothing is ever ready,
  // so unattended runs stay the same) unless `headlessNetwork`; scripted: a ScriptedAdSdk. With
  // the options' `ads` off, no network in any form.
  std::unique_ptr<AdSdk> MakeAdSdk(const AdNetworkSettings& settings = {},
                                   bool headlessNetwork = false) const;
  // The promotion card's clip players: desktop: FFmpeg on a worker thread; headless: none (the
  // players never prepare and say so); web: the page's <video>; scripted: ScriptedVideoPlayerMaker.
  std::unique_ptr<VideoPlayerMaker> MakeVideoPlayers() const;
  // Pictures by link (http, https, file), decoded: desktop on a worker thread, headless in the
  // call (answers still come a step later); web: the page's fetch; scripted:
  // ScriptedPictureDownloader.
  std::unique_ptr<PictureDownloader> MakePictureDownloader(
      engine::MainThreadQueue& mainThread) const;
  // Web: navigator.vibrate; no other form has a motor. Haptics records the requests either way.
  std::unique_ptr<HapticsOut> MakeHaptics() const;
  // Desktop: xdg-open; web: window.open; headless and scripted: a ScriptedLinkOpener that only records, so an
  // unattended run never starts a browser.
  std::unique_ptr<LinkOpener> MakeLinkOpener() const;
  // The device's unique identifier: kept in dataDir (desktop and headless; memory only without
  // a directory); the scripted form's is fixed.
  std::unique_ptr<DeviceIdentity> MakeDeviceIdentity(const std::filesystem::path& dataDir) const;
  // Desktop and headless: the social SDK of the local identity provider `provider` (kept by the
  // services; app/ makes it); scripted: a ScriptedSocialSdk, which needs no provider. Answers
  // arrive through `mainThread`.
  std::unique_ptr<SocialSdk> MakeSocialSdk(engine::MainThreadQueue& mainThread,
                                           std::shared_ptr<SocialIdentityService> provider) const;
  // A client of a game server: desktop and headless: libcurl on its own worker; web: the page's
  // XMLHttpRequest on a worker of its own; scripted: a
  // ScriptedHttpClient that answers every request with a transport error (tests that want a
  // server make their own).
  std::unique_ptr<HttpClient> MakeHttpClient(const HttpClientOptions& options = {}) const;
  // The game's preference store: "<dataDir>/prefs.json"; in memory with no directory, and a
  // fresh empty one in memory for the scripted form.
  PrefsStore& OpenPrefs(const std::filesystem::path& dataDir) const;

 private:
  PlatformOptions m_options;
};

}  // namespace ringshot::platform
