/*
 * Gives a run its hold on a data directory, or a throwaway directory of its own. Both classes work
 * alike: a static factory does the steps that can fail and returns null with a reason, and the
 * object it returns owns the resource until its destructor gives it up.
 */
#include "platform/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace ringshot::platform {

std::unique_ptr<DataDirLock> DataDirLock::Acquire(const std::filesystem::path& dir,
                                                  std::string* error, bool* busy) {
  if (busy) *busy = false;
  std::filesystem::path file = dir / kLockFile;
  // Close-on-exec matters here: a program started by the game would otherwise inherit the
  // descriptor and could keep the lock after the game had ended.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved at once because close may change errno.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      if (busy) *busy = true;
      if (error) *error = "another ringshot is using " + dir.string();
    } else if (error) {
      *error = "cannot lock " + file.string() + ": " + std::strerror(err);
    }
    return nullptr;
  }
  return std::unique_ptr<DataDirLock>(new DataDirLock(fd));
}

DataDirLock::~DataDirLock() {
  // Closing the descriptor releases the lock; the file stays for the next game.
  ::close(m_fd);
}

std::unique_ptr<TempDataDir> TempDataDir::Create(std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  std::string pattern = (base / "ringshot-headless-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp makes the directory 0700, so nothing in it is readable by others.
  if (!::mkdtemp(buf.data())) {
    if (error)
      *error =
          "cannot make a temporary directory in " + base.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TempDataDir>(new TempDataDir(buf.data()));
}

TempDataDir::~TempDataDir() {
  // The error_code overload keeps a filesystem error from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

}  // namespace ringshot::platform
