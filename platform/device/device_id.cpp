#include "platform/device/device_id.h"

#include <fstream>

#include "engine/log.h"
#include "platform/atomic_file.h"
#include "platform/random_hex.h"

namespace ringshot::platform {

std::string FileDeviceIdentity::UniqueIdentifier() {
  if (m_id.empty()) m_id = LoadOrCreate(m_dataDir);
  return m_id;
}

std::string FileDeviceIdentity::LoadOrCreate(const std::filesystem::path& dataDir) {
  if (dataDir.empty()) return RandomHex(16);
  std::filesystem::path file = dataDir / kFileName;
  {
    std::ifstream in(file);
    std::string id;
    if (in && std::getline(in, id) && !id.empty() && id.size() <= 128) return id;
  }
  std::string id = RandomHex(16);
  // The id signs this device in, so it is private to the user and whole or absent after a crash.
  std::string error;
  if (!WriteFileAtomically(file, id + "\n", 0600, &error))
    engine::Log::Error("cannot keep the device id in " + file.string() + ": " + error);
  return id;
}

}  // namespace ringshot::platform
