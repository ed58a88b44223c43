/*
 * Keeps the process's single preference store and swaps it on Open and Close. The mutex guards the
 * pointer, not the returned reference, which dangles after the next swap.
 */
#include "platform/prefs/player_prefs.h"

#include <memory>
#include <mutex>

namespace ringshot::platform {
namespace {
std::mutex g_mutex;
// Destroyed (and so flushed) when the program ends normally.
std::unique_ptr<PrefsStore> g_store;
}  // namespace

PrefsStore& PlayerPrefs::Open(const std::filesystem::path& dataDir) {
  std::lock_guard lock(g_mutex);
  // Destroyed first, so its unsaved values reach the file before the new store reads it.
  g_store.reset();
  g_store = std::make_unique<PrefsStore>(dataDir / kFileName);
  return *g_store;
}

void PlayerPrefs::Close() {
  std::lock_guard lock(g_mutex);
  g_store = std::make_unique<PrefsStore>();
}

PrefsStore& PlayerPrefs::Store() {
  std::lock_guard lock(g_mutex);
  if (!g_store) g_store = std::make_unique<PrefsStore>();
  return *g_store;
}

}  // namespace ringshot::platform
