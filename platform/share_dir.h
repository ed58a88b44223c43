#pragma once
// The game's read-only data (setup.json and the rest of data/), found at run time so an installed
// or moved binary finds its own: $RINGSHOT_SHARE_DIR, else <exe dir>/../share/ringshot (an
// installed tree), else <exe dir>/data or <exe dir> itself, else the source tree the binary was built from.
#include <filesystem>

namespace ringshot::platform {

class ShareDir {
 public:
  static constexpr const char* kEnv = "RINGSHOT_SHARE_DIR";

  // The folder holding setup.json; the source tree's data/ when no other candidate has one.
  static std::filesystem::path Locate();
  // A file in that folder.
  static std::filesystem::path File(const std::filesystem::path& name) { return Locate() / name; }
};

}  // namespace ringshot::platform
