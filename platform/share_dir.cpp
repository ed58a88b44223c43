#include "platform/share_dir.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace ringshot::platform {
namespace {

// Whether `path` lies inside `folder` (both as the file system resolves them).
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto f = std::filesystem::weakly_canonical(folder, ec);
  if (ec || f.empty()) return false;
  auto [fEnd, pAt] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fEnd == f.end();
}

}  // namespace

std::filesystem::path ShareDir::Locate() {
  namespace fs = std::filesystem;
  // A folder the operator names is used as it is, so a wrong one fails loudly instead of
  // quietly falling back.
  if (const char* env = std::getenv(kEnv); env && env[0]) return fs::path(env);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::path(RINGSHOT_SOURCE_DIR) / "data";
  const fs::path installed = exe.parent_path().parent_path() / "share" / "ringshot";
  for (fs::path candidate : {installed, exe.parent_path() / "data", exe.parent_path()}) {
    if (fs::exists(candidate / "setup.json", ec)) return candidate;
  }
#ifdef RINGSHOT_BUILD_TREE
  if (Inside(exe, RINGSHOT_BUILD_TREE)) return fs::path(RINGSHOT_SOURCE_DIR) / "data";
  return installed;
#else
  return fs::path(RINGSHOT_SOURCE_DIR) / "data";
#endif
}

std::string ShareDir::ResolveLink(const std::string& link, const std::filesystem::path& share) {
  const std::string shipped = kShippedLinkPrefix;
  if (link.rfind(shipped, 0) == 0)
    return "file://" + (share / link.substr(shipped.size())).string();
  const std::string source =
      "file://" + (std::filesystem::path(RINGSHOT_SOURCE_DIR) / "data").string() + "/";
  if (link.rfind(source, 0) == 0) return "file://" + (share / link.substr(source.size())).string();
  return link;
}

}  // namespace ringshot::platform
