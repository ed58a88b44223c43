/*
 * Judges from files and environment variables alone whether sound can play, without opening a
 * device or contacting a server. FromSystem fills a probe; SoundHardwarePresent tries its card
 * list, device nodes and servers in turn and stops at the first hit. A path that can't be read
 * counts as absent.
 */
#include "platform/sound_probe.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace ringshot::platform {
namespace {

namespace fs = std::filesystem;

// /proc/asound/cards lists one card per " N [id ]: driver - name" line, or
// "--- no soundcards ---".
bool AlsaCardListed(const fs::path& cards) {
  std::ifstream in(cards);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[i]))) continue;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    // For " 0 [PCH]: x" the digit loop leaves i at 2 and the bracket is found at 3.
    if (line.find('[', i) != std::string::npos) return true;
  }
  return false;
}

// A playback or control node (pcmC0D0p, controlC0) under /dev/snd.
bool SoundNodePresent(const fs::path& dir) {
  std::error_code ec;
  // With ec passed in, a missing directory or a failed step ends the loop instead of throwing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("pcm", 0) == 0 || name.rfind("control", 0) == 0) return true;
  }
  return false;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

}  // namespace

SoundProbe SoundProbe::FromSystem() {
  SoundProbe probe;
  // getenv returns null for an unset variable, and a std::string must not be assigned from null.
  if (const char* v = std::getenv("PULSE_SERVER")) probe.pulseServer = v;
  if (const char* v = std::getenv("XDG_RUNTIME_DIR")) probe.runtimeDir = v;
  return probe;
}

bool SoundHardwarePresent(const SoundProbe& probe, std::string* why) {
#if defined(__linux__)
  if (AlsaCardListed(probe.alsaCards) || SoundNodePresent(probe.soundDevices)) return true;
  if (!probe.pulseServer.empty()) return true;
  // An empty runtimeDir would make these relative paths, looked up in the working directory.
  if (!probe.runtimeDir.empty() &&
      (Exists(probe.runtimeDir / "pulse" / "native") || Exists(probe.runtimeDir / "pipewire-0")))
    return true;
  if (why)
    *why = "no sound card in " + probe.alsaCards.string() + " or " + probe.soundDevices.string() +
           ", and no sound server";
  return false;
#else
  (void)probe;
  (void)why;
  return true;
#endif
}

}  // namespace ringshot::platform
