#pragma once
// The per-user data directory: local preferences, the embedded stores' SQLite files, the device
// id. `--data-dir DIR` wins; else $XDG_DATA_HOME/ringshot; else ~/.local/share/ringshot.
#include <filesystem>
#include <optional>
#include <string>

namespace ringshot::platform {

class DataDir {
 public:
  // The DIR of a `--data-dir DIR` (or `--data-dir=DIR`) argument, when one is given.
  // *error is set when the flag is given without a directory.
  static std::optional<std::string> FromArgs(int argc, char** argv, std::string* error = nullptr);

  // Where the files live, without touching the disk. Empty (with *error) when no home is known.
  static std::filesystem::path Locate(const std::optional<std::string>& overrideDir,
                                      std::string* error = nullptr);

  // Locates the directory and creates it (private to the user) when missing.
  static std::optional<std::filesystem::path> Ensure(const std::optional<std::string>& overrideDir,
                                                     std::string* error = nullptr);
};

}  // namespace ringshot::platform
