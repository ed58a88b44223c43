#pragma once
// Whether this machine can make sound at all, asked before the sound library opens a device:
// opening one on a machine without a card makes ALSA print a screenful of errors.
#include <filesystem>
#include <string>

namespace ringshot::platform {

struct SoundProbe {
  std::filesystem::path alsaCards = "/proc/asound/cards";
  std::filesystem::path soundDevices = "/dev/snd";
  // Sound servers (PulseAudio, PipeWire) may play on a card this process cannot see.
  std::string pulseServer;           // PULSE_SERVER
  std::filesystem::path runtimeDir;  // XDG_RUNTIME_DIR, where the servers' sockets live

  // The machine's own paths and environment.
  static SoundProbe FromSystem();
};

// False only when nothing can play: no ALSA card, no sound device node and no sound server.
// *why then says what was looked at. Always true off Linux.
bool SoundHardwarePresent(const SoundProbe& probe, std::string* why = nullptr);

}  // namespace ringshot::platform
