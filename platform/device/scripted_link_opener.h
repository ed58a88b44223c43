#pragma once
// The test form of the link opener: it opens nothing and remembers every address it was asked
// to open, in order, with the same refusal of non-web addresses as the desktop form.
#include <string>
#include <vector>

#include "platform/device/link_opener.h"

namespace ringshot::platform {

class ScriptedLinkOpener : public LinkOpener {
 public:
  bool Open(const std::string& address) override {
    requested.push_back(address);
    if (!MayOpen(address)) return false;
    opened.push_back(address);
    return true;
  }

  std::vector<std::string> requested;  // every call
  std::vector<std::string> opened;     // the ones a desktop would have opened
};

}  // namespace ringshot::platform
