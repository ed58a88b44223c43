#pragma once
// The game's read-only data (setup.json, cloud-seed.json, promo/), found at run time so an
// installed or moved binary finds its own: $RINGSHOT_SHARE_DIR, else <exe dir>/../share/ringshot
// (an installed tree), else <exe dir>/data or <exe dir> itself. Only a binary run from inside the
// build folder that made it falls back to its source tree's data/: an installed or copied game
// never reads a source tree, so what it ships is what it plays with.
#include <filesystem>
#include <string>

namespace ringshot::platform {

class ShareDir {
 public:
  static constexpr const char* kEnv = "RINGSHOT_SHARE_DIR";
  // A link to a file the game ships: "file://./promo/x.png" names promo/x.png in this folder.
  static constexpr const char* kShippedLinkPrefix = "file://./";

  // The folder holding setup.json. When no candidate has one: the source tree's data/ for a
  // binary in its build folder, else the installed place (<exe dir>/../share/ringshot), so
  // what is missing is reported where it belongs.
  static std::filesystem::path Locate();
  // A file in that folder.
  static std::filesystem::path File(const std::filesystem::path& name) { return Locate() / name; }

  // A stored link made usable here: "file://./X" becomes an absolute file:// link to X in
  // `share`, and so does a file:// link into the data/ folder of the source tree this binary
  // was built from (what older stores hold); every other link is returned as it is.
  static std::string ResolveLink(const std::string& link, const std::filesystem::path& share);
  static std::string ResolveLink(const std::string& link) { return ResolveLink(link, Locate()); }
};

}  // namespace ringshot::platform
