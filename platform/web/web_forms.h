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
#include "platform/media/video_player.h"

namespace ringshot::platform::web {

inline constexpr const char* kWebDataDir = "/data";

// WebAudio (web/ringshot_audio.js): the game's synthesised clips as audio buffers, music looped
// and cross-faded. Browsers start a page's sound only after a touch or a key: until the first,
// the page keeps silent and remembers the music asked for, which starts with that touch.
std::unique_ptr<AudioOut> MakeWebAudioOut();
// window.open in a new tab, for the addresses LinkOpener::IsWebAddress accepts.
std::unique_ptr<LinkOpener> MakeWebLinkOpener();
// navigator.vibrate where the browser has it.
std::unique_ptr<HapticsOut> MakeWebHaptics();
// Requests one at a time in the order sent, on one of a few worker threads every web client
// shares (the page's thread pool is small), each through the worker's XMLHttpRequest
// (synchronous there, so the answer comes on a worker as the desktop's does), bounded by the
// request's or the options' time-out.
std::unique_ptr<HttpClient> MakeWebHttpClient(const HttpClientOptions& options);
// http and https links through the page's fetch, file links from the page's own files; PNG
// pictures decoded with libpng. Answers come through mainThread, never within Get.
std::unique_ptr<PictureDownloader> MakeWebPictureDownloader(engine::MainThreadQueue& mainThread,
                                                            double timeoutSeconds = 10);
// The promotion clips through a <video> element each (file links are read from the page's files
// into a blob); frames are copied out of it when newer than the last one taken.
std::unique_ptr<VideoPlayerMaker> MakeWebVideoPlayers();

// Writes the data directory back to IndexedDB (asynchronous; a write under way is followed by
// one more). Safe to call often.
void SyncWebStorage();

}  // namespace ringshot::platform::web
