#pragma once
// A fresh directory under the system's temporary folder, removed with everything in it when the
// test is done. Unique per object, so tests running in parallel (or forked children) never meet.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace ringshot::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& label = "test") {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             ("ringshot-" + label + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // The path of `name` inside, as text (files for the stores and the command line).
  std::string File(const std::string& name) const { return (m_path / name).string(); }
  // A subdirectory, made if missing.
  std::filesystem::path Dir(const std::string& name) const {
    std::filesystem::create_directories(m_path / name);
    return m_path / name;
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace ringshot::testing
