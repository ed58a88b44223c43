#pragma once
// The device's unique identifier: 128 random bits made on first use and kept in the data
// directory, so it stays the same across launches and goes only with the directory. The game
// backend finds the player's guest account by it.
#include <filesystem>
#include <string>

namespace ringshot::platform {

class DeviceIdentity {
 public:
  virtual ~DeviceIdentity() = default;
  // The same text for the life of the object; never empty.
  virtual std::string UniqueIdentifier() = 0;
};

// The desktop form: "<dataDir>/device_id", private to the user and written atomically. With no
// data directory the id lives in memory only (a fresh one each run).
class FileDeviceIdentity : public DeviceIdentity {
 public:
  explicit FileDeviceIdentity(std::filesystem::path dataDir) : m_dataDir(std::move(dataDir)) {}
  std::string UniqueIdentifier() override;

  static constexpr const char* kFileName = "device_id";
  // Reads the kept id, or makes and keeps a new one. A file that cannot be written is reported
  // on the error log and the new id is still returned for this run.
  static std::string LoadOrCreate(const std::filesystem::path& dataDir);

 private:
  std::filesystem::path m_dataDir;
  std::string m_id;
};

// The test form: a fixed id, the same for every object made with it.
class ScriptedDeviceIdentity : public DeviceIdentity {
 public:
  static constexpr const char* kDefaultId = "5c41e7d0a8b94f2c9e6d13a7b0f28c45";
  explicit ScriptedDeviceIdentity(std::string id = kDefaultId) : m_id(std::move(id)) {}
  std::string UniqueIdentifier() override { return m_id; }

 private:
  std::string m_id;
};

}  // namespace ringshot::platform
