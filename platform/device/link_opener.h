#pragma once
// Opening a web address outside the game (the privacy policy, the store page). Only http and
// https addresses, and file:// pages the game itself ships, are opened; anything else is refused.
#include <memory>
#include <string>

namespace ringshot::platform {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // True when the address was handed to the system; false when refused or the hand-over failed.
  virtual bool Open(const std::string& address) = 0;

  // An http:// or https:// address with a host and no blanks or control characters.
  static bool IsWebAddress(const std::string& address);
  // A file:// link to an .html page that exists inside the game's data folder.
  static bool IsShippedPage(const std::string& address);
  static bool MayOpen(const std::string& address) {
    return IsWebAddress(address) || IsShippedPage(address);
  }
};

// The desktop form: runs `program` (xdg-open by default) with the address as its one argument,
// directly, never through a shell, and does not wait for the browser.
std::unique_ptr<LinkOpener> MakeDesktopLinkOpener(std::string program = "xdg-open");

}  // namespace ringshot::platform
