/*
 * Works out where the player's files live and makes that directory when needed. The result of
 * FromArgs can be passed as overrideDir to Locate, which only picks a path, or to Ensure, which
 * calls Locate and then creates the directory. Failures come back as empty results, with the
 * reason in *error when the caller supplied one.
 */
#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace ringshot::platform {

// No flag and a flag without a directory both return nullopt, so only *error tells them apart.
// When the flag is repeated, the last one wins.
std::optional<std::string> DataDir::FromArgs(int argc, char** argv, std::string* error) {
  constexpr std::string_view kFlag = "--data-dir";
  std::optional<std::string> found;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == kFlag) {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        if (error) *error = "--data-dir needs a directory";
        return std::nullopt;
      }
      found = argv[++i];
    } else if (arg.substr(0, kFlag.size() + 1) == "--data-dir=") {
      // The prefix with its equals sign is 11 characters, so "--data-dir=/x" leaves "/x".
      auto dir = arg.substr(kFlag.size() + 1);
      if (dir.empty()) {
        if (error) *error = "--data-dir needs a directory";
        return std::nullopt;
      }
      found = std::string(dir);
    }
  }
  return found;
}

std::filesystem::path DataDir::Locate(const std::optional<std::string>& overrideDir,
                                      std::string* error) {
  if (overrideDir && !overrideDir->empty()) return std::filesystem::path(*overrideDir);
  // Only an absolute XDG_DATA_HOME counts; a relative one is ignored as the convention says.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "ringshot";
  }
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    // Without HOME, the user's entry in the password database supplies the directory.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  if (!home || !home[0]) {
    if (error) *error = "no home directory is known; pass --data-dir DIR";
    return {};
  }
  return std::filesystem::path(home) / ".local" / "share" / "ringshot";
}

std::optional<std::filesystem::path> DataDir::Ensure(const std::optional<std::string>& overrideDir,
                                                     std::string* error) {
  auto dir = Locate(overrideDir, error);
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  // A directory that already exists keeps its permissions; only a newly created one reaches the
  // owner-only setting below.
  if (std::filesystem::is_directory(dir, ec)) return dir;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
    return std::nullopt;
  }
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  return dir;
}

}  // namespace ringshot::platform
