// The JavaScript inside this file's EM_ASM blocks is not C++, and clang-format would break it.
// clang-format off
// The game in a browser page: the page's storage is mounted first (web/ringshot_page.js), then
// ringshot_start assembles the game on it and hands it to the page's frame loop.
#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/dump_line.h"
#include "app/game_host.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "engine/web/web_backend.h"
#include "platform/prefs/player_prefs.h"
#include "platform/web/web_forms.h"

// The game server the page plays on: ?server=URL, else the server that served the page (an
// address over http or https); none for a page opened from a file.
EM_JS(char*, rs_page_server, (), {
  const asked = new URLSearchParams(location.search).get("server");
  const text = asked !== null ? asked : (/^https?:$/.test(location.protocol) ? location.origin : "");
  const size = lengthBytesUTF8(text) + 1;
  const at = _malloc(size);
  stringToUTF8(text, at, size);
  return at;
});

namespace {

std::unique_ptr<ringshot::app::GameHost> g_host;
std::string g_dump;
long g_frames = 0;

}  // namespace

extern "C" {

// Called by the page once the data directory holds what IndexedDB kept. seed 0: from the clock.
// autoplay: the built-in player plays run after run (?autoplay=1, for measuring).
EMSCRIPTEN_KEEPALIVE void ringshot_start(double seed, int dev, int autoplay) {
  using namespace ringshot;
  if (g_host) return;
  engine::Log::SetDevelopment(dev != 0);
  app::GameOptions options;
  options.dataDir = platform::web::kWebDataDir;
  char* server = rs_page_server();
  options.server = server;
  free(server);
  options.waitForSignIn = false;
  options.seed = seed > 0 ? static_cast<std::uint64_t>(seed) : static_cast<std::uint64_t>(emscripten_get_now() * 1000);
  g_host = std::make_unique<app::GameHost>(options);
  if (autoplay) g_host->SetAutoplay(true, true);
  engine::web::RunPage(
      g_host->world(),
      [] {
        g_host->BeforeTick();
        // A tab can be closed or killed with no warning: the preferences reach their file within
        // a second of changing (the page copies the files to IndexedDB every two seconds).
        if (++g_frames % 30 == 0) platform::PlayerPrefs::Store().Flush();
      },
      [] {
        g_host->Shutdown();
        platform::web::SyncWebStorage();
        EM_ASM({ RingshotPage.quit(); });
      });
}

// The same JSON object as the headless runner's `dump` line; null before the game has started.
EMSCRIPTEN_KEEPALIVE const char* ringshot_dump() {
  g_dump = g_host ? ringshot::app::DumpLine(*g_host, g_host->world().quitRequested).dump() : "null";
  return g_dump.c_str();
}

// The buttons a player could tap now, in drawing order, each with its centre in the canvas' CSS
// pixels: [{"name": ..., "x": ..., "y": ...}, ...].
EMSCRIPTEN_KEEPALIVE const char* ringshot_buttons() {
  using namespace ringshot;
  nlohmann::json list = nlohmann::json::array();
  if (g_host) {
    engine::UISystem& ui = g_host->world().ui();
    for (const std::string& name : ui.VisibleButtonNames()) {
      if (engine::GameObject* button = ui.FindVisibleButton(name)) {
        engine::Vec2 at = engine::web::ReferenceToCss(ui.RectOf(*button).center);
        list.push_back({{"name", name}, {"x", at.x}, {"y", at.y}});
      }
    }
  }
  g_dump = list.dump();
  return g_dump.c_str();
}

EMSCRIPTEN_KEEPALIVE double ringshot_frame_ms() { return ringshot::engine::web::LastFrameMilliseconds(); }

// The last frame's parts as five doubles (step, list, submit, total, frames so far); 0 before the
// first frame. The page reads them in place, with no copy and no string.
EMSCRIPTEN_KEEPALIVE const double* ringshot_frame_parts() {
  static_assert(sizeof(ringshot::engine::web::FrameParts) == 5 * sizeof(double));
  const auto* parts = ringshot::engine::web::LastFrameParts();
  return parts ? &parts->stepMs : nullptr;
}

// The page is going away or hidden: what must survive is flushed to the files, then to IndexedDB.
EMSCRIPTEN_KEEPALIVE void ringshot_flush() {
  if (g_host) g_host->Shutdown();
  ringshot::platform::web::SyncWebStorage();
}
}

int main() {
  // The page starts the game after mounting its storage; the runtime stays alive after main.
  EM_ASM({
    if (typeof RingshotPage !== "undefined") RingshotPage.mainReady();
  });
  return 0;
}
// clang-format on
