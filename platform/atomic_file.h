#pragma once
// Small files that must be whole or absent after a crash or a power cut (preferences, the device
// id): written to a temporary file unique to this write, synced, renamed over the old file, and
// the directory synced. A failed write leaves the old file as it was and no temporary behind.
#include <sys/types.h>
#include <filesystem>
#include <string>

namespace ringshot::platform {

// False, with *error set (the system's reason), when the file could not be replaced.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& text,
                         mode_t mode = 0600, std::string* error = nullptr);

}  // namespace ringshot::platform
