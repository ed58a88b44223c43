#include "platform/share_dir.h"

#include <cstdlib>
#include <system_error>

namespace ringshot::platform {

std::filesystem::path ShareDir::Locate() {
  namespace fs = std::filesystem;
  // A folder the operator names is used as it is, so a wrong one fails loudly instead of
  // quietly falling back.
  if (const char* env = std::getenv(kEnv); env && env[0]) return fs::path(env);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (fs::path candidate : {exe.parent_path().parent_path() / "share" / "ringshot",
                               exe.parent_path() / "data", exe.parent_path()}) {
      if (fs::exists(candidate / "setup.json", ec)) return candidate;
    }
  }
  return fs::path(RINGSHOT_SOURCE_DIR) / "data";
}

}  // namespace ringshot::platform
