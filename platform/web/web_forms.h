#pragma once
// The browser's forms of the platform layers, made by the platform factory in the web build.
// Preferences, the device id and the stores are the desktop's files, kept in the page's
// IndexedDB (the page mounts it at kWebDataDir and writes it back with SyncWebStorage).
#include <memory>

#include "engine/main_thread_queue.h"
#include "platform/audio_out.h"
#include "platform/device/link_opener.h"
#include "platform/haptics.h"
#include "platform/http/http_client.h"
#include "platform/media/picture_download.h"

namespace ringshot::platform::web {

inline constexpr const char* kWebDataDir = "/data";

// No sound yet in the page: silent, and remembers what was asked for.
std::unique_ptr<AudioOut> MakeWebAudioOut();
// window.open in a new tab, for the addresses LinkOpener::IsWebAddress accepts.
std::unique_ptr<LinkOpener> MakeWebLinkOpener();
// navigator.vibrate where the browser has it.
std::unique_ptr<HapticsOut> MakeWebHaptics();
// No transport yet: every request is answered, on the next frame, with a transport error, so the
// game carries on offline as it does when a server is unreachable.
std::unique_ptr<HttpClient> MakeWebHttpClient();
// No download yet: every picture is answered, a step later, with an error (the game then shows
// its placeholder).
std::unique_ptr<PictureDownloader> MakeWebPictureDownloader(engine::MainThreadQueue& mainThread);

// Writes the data directory back to IndexedDB (asynchronous; a write under way is followed by
// one more). Safe to call often.
void SyncWebStorage();

}  // namespace ringshot::platform::web
