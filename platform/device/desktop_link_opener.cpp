/*
 * Checks addresses and hands them to an external program that opens them. IsWebAddress judges an
 * address by its form, IsShippedPage also by where the file lies on disk. Open asks MayOpen, finds
 * the program with Resolve, then starts it through two forks and waits only for the short-lived
 * first child. A refusal, a missing program or a failed fork is logged and returned as false.
 */
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "platform/device/link_opener.h"
#include "platform/share_dir.h"

namespace ringshot::platform {

bool LinkOpener::IsWebAddress(const std::string& address) {
  std::string_view rest;
  // Matches the scheme in upper or lower case and, on success, leaves what follows it in rest for
  // the host check below.
  auto startsWith = [&](std::string_view scheme) {
    if (address.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
    rest = std::string_view(address).substr(scheme.size());
    return true;
  };
  if (!startsWith("https://") && !startsWith("http://")) return false;
  if (rest.empty() || rest.front() == '/') return false;  // no host
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool LinkOpener::IsShippedPage(const std::string& address) {
  const std::string scheme = "file://";
  if (address.rfind(scheme, 0) != 0) return false;
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7f) return false;
  // The remainder is taken as a literal path with nothing decoded, so "/x/a.html#top" has the
  // extension ".html#top" and is refused.
  std::filesystem::path file(address.substr(scheme.size()));
  if (!file.is_absolute() || file.extension() != ".html") return false;
  std::error_code ec;
  // Symbolic links are resolved on both paths before the comparison, so a link inside the data
  // folder counts as the place it points to.
  auto page = std::filesystem::weakly_canonical(file, ec);
  if (ec || !std::filesystem::is_regular_file(page, ec)) return false;
  auto share = std::filesystem::weakly_canonical(ShareDir::Locate(), ec);
  if (ec) return false;
  // Inside the data folder, with no way out through "..".
  auto rel = page.lexically_relative(share);
  return !rel.empty() && *rel.begin() != "..";
}

namespace {

// The program's full path: as given when it names a path, else the first match on PATH.
std::string Resolve(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty PATH entry, which by convention means the current directory, is skipped.
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

class DesktopLinkOpener : public LinkOpener {
 public:
  explicit DesktopLinkOpener(std::string program) : m_program(std::move(program)) {}

  bool Open(const std::string& address) override {
    if (!MayOpen(address)) {
      engine::Log::Error("OpenURL => refused: not an http or https address");
      return false;
    }
    std::string exe = Resolve(m_program);
    if (exe.empty()) {
      engine::Log::Error("OpenURL => " + m_program + " not found");
      return false;
    }
    // Everything the child needs is made before fork: after it only exec-safe calls remain.
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(address.c_str()),
                            nullptr};
    pid_t child = ::fork();
    if (child < 0) {
      engine::Log::Error("OpenURL => cannot start " + exe);
      return false;
    }
    if (child == 0) {
      // The middle child starts the opener and leaves at once, so no zombie is left behind and
      // the game never waits for the browser.
      pid_t opener = ::fork();
      if (opener == 0) {
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
          ::dup2(null, STDIN_FILENO);
          ::dup2(null, STDOUT_FILENO);  // the headless runner's dump owns standard output
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
      ::_exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait; retrying gets the middle child reaped and status filled in.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The status tells only whether the second fork worked. A failed execv exits with 127 in a
    // process that is not waited for here, so true means the opener was launched, not that a page
    // appeared.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      engine::Log::Error("OpenURL => cannot start " + exe);
      return false;
    }
    engine::Log::Outcome("OpenURL", "Success!");
    return true;
  }

 private:
  std::string m_program;
};

}  // namespace

// The program may be a bare name or a path; it is looked up at each Open, not here.
std::unique_ptr<LinkOpener> MakeDesktopLinkOpener(std::string program) {
  return std::make_unique<DesktopLinkOpener>(std::move(program));
}

}  // namespace ringshot::platform
