#pragma once
// Real second processes for the store tests: a forked child runs a function and exits with its
// status. The parent must have no threads of its own running when it forks (no store with
// workers alive), which every caller here keeps to.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace ringshot::testing {

// A one-way pipe the tests use to start children at the same moment and to hear back from them.
class Pipe {
 public:
  Pipe() {
    if (::pipe(m_fd) != 0) m_fd[0] = m_fd[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ReadEnd() const { return m_fd[0]; }
  int WriteEnd() const { return m_fd[1]; }
  void CloseRead() { Close(m_fd[0]); }
  void CloseWrite() { Close(m_fd[1]); }

  // Blocks until the writing side has closed (or written): how children wait for "go".
  void AwaitClose() const {
    char c;
    while (::read(m_fd[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
  bool WriteNumber(std::int64_t n) const {
    return ::write(m_fd[1], &n, sizeof n) == static_cast<ssize_t>(sizeof n);
  }
  // The numbers written, until `most` have come or the writing side is gone.
  std::vector<std::int64_t> ReadNumbers(std::size_t most = SIZE_MAX) const {
    std::vector<std::int64_t> numbers;
    std::int64_t n = 0;
    std::size_t have = 0;
    while (numbers.size() < most) {
      ssize_t got = ::read(m_fd[0], reinterpret_cast<char*>(&n) + have, sizeof n - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
      if (have == sizeof n) {
        numbers.push_back(n);
        have = 0;
      }
    }
    return numbers;
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int m_fd[2];
};

class ChildProcess {
 public:
  // Forks; the child runs `body` and exits with what it returns, skipping the parent's
  // destructors and test machinery.
  explicit ChildProcess(const std::function<int()>& body) {
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      int status = body();
      std::fflush(nullptr);
      ::_exit(status);
    }
  }
  ~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  void Kill() const { ::kill(m_pid, SIGKILL); }

  // The exit status, or nothing when the child was killed or had not ended within
  // `timeoutMs` (it is then killed), so a hung child fails a test instead of hanging it.
  std::optional<int> Wait(int timeoutMs = 30000) {
    if (m_pid <= 0 || m_reaped) return std::nullopt;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      int ready;
      while ((ready = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
      }
      ::close(pidfd);
      if (ready == 0) ::kill(m_pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
  }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
};

}  // namespace ringshot::testing
