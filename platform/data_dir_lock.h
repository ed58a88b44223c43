#pragma once
// One game per data directory: two games saving the same preferences and stores would undo each
// other's writes. The lock is an flock on "<dir>/ringshot.lock"; the kernel lets go of it when the
// process ends however it ends, so a crash never leaves the directory locked.
#include <filesystem>
#include <memory>
#include <string>

namespace ringshot::platform {

class DataDirLock {
 public:
  static constexpr const char* kLockFile = "ringshot.lock";

  // Takes the lock without waiting. Null, with *error set, when another process holds it
  // (*busy = true) or the lock file cannot be opened.
  static std::unique_ptr<DataDirLock> Acquire(const std::filesystem::path& dir, std::string* error,
                                              bool* busy = nullptr);
  ~DataDirLock();
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

 private:
  explicit DataDirLock(int fd) : m_fd(fd) {}
  int m_fd;
};

// A fresh private directory under $TMPDIR (else /tmp), removed with everything in it when the
// object goes: a headless run that names no data directory plays on this instead of the player's.
class TempDataDir {
 public:
  // Null, with *error set, when no directory could be made.
  static std::unique_ptr<TempDataDir> Create(std::string* error);
  ~TempDataDir();
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }

 private:
  explicit TempDataDir(std::filesystem::path path) : m_path(std::move(path)) {}
  std::filesystem::path m_path;
};

}  // namespace ringshot::platform
