#pragma once
// Long-running programs a benchmark starts (redis-server, redis-benchmark, ringshot-server): run
// from argv without a shell, their output read line by line on a thread of their own so a
// chatty program never blocks on a full pipe, and killed with their starter if it dies first.
// (tests/support/process.h runs a program to its end; server_process.h runs the server.)
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ringshot::testing {

class Program {
 public:
  // Starts argv[0] (looked up on PATH) with stdout and stderr on one pipe. Keeps the last
  // `keepLines` lines of output; older ones are dropped.
  explicit Program(const std::vector<std::string>& argv, std::size_t keepLines = 200000)
      : m_keep(keepLines) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      // Nothing else of the starter's (its sockets are not close-on-exec): a program that sizes
      // its tables by the files it opens itself, as wrk does, fails on inherited ones.
      if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        for (int fd = 3; fd < 65536; ++fd) ::close(fd);
      }
      ::execvp(args[0], args.data());
      std::fprintf(stderr, "cannot run %s\n", args[0]);
      ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
      ::close(fds[0]);
      return;
    }
    m_reader = std::thread([this, fd = fds[0]] { ReadOutput(fd); });
  }
  ~Program() {
    Kill(SIGKILL);
    Wait(std::chrono::seconds(10));
    if (m_reader.joinable()) m_reader.join();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  void Kill(int signal) {
    std::lock_guard lock(m_mutex);
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, signal);
  }

  // Whether it has ended (it is not reaped here).
  bool Ended() {
    if (m_pid <= 0 || m_reaped) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == m_pid;
  }

  // The exit status once it has ended (waiting up to `timeout`), -signal when a signal ended
  // it, nothing when it is still running (then it is killed and reaped).
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return std::nullopt;
    if (!m_reaped) {
      int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
      bool ended = true;
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        ended = ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
        ::close(pidfd);
      }
      if (!ended) Kill(SIGKILL);
      int status = 0;
      while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::lock_guard lock(m_mutex);
      m_reaped = true;
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      if (!ended) return std::nullopt;
    }
    return m_status;
  }

  // The first line of output `match` accepts, waiting up to `timeout` for it; nothing when the
  // program ended or the time ran out first.
  std::optional<std::string> AwaitLine(const std::function<bool(const std::string&)>& match,
                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    std::size_t seen = 0;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      seen = std::max(seen, m_dropped);
      for (; seen < m_dropped + m_lines.size(); ++seen) {
        if (match(m_lines[seen - m_dropped])) return m_lines[seen - m_dropped];
      }
      if (m_eof) return std::nullopt;
      if (m_changed.wait_until(lock, until) == std::cv_status::timeout) return std::nullopt;
    }
  }

  // The lines kept so far.
  std::vector<std::string> Tail() {
    std::lock_guard lock(m_mutex);
    return std::vector<std::string>(m_lines.begin(), m_lines.end());
  }

  // Everything kept once the output has closed (the program ended), waiting up to `timeout`.
  std::vector<std::string> Output(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_eof; });
    return std::vector<std::string>(m_lines.begin(), m_lines.end());
  }

 private:
  void ReadOutput(int fd) {
    std::string pending;
    char chunk[65536];
    for (;;) {
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(got));
      std::size_t start = 0, end;
      std::lock_guard lock(m_mutex);
      while ((end = pending.find('\n', start)) != std::string::npos) {
        Keep(pending.substr(start, end - start));
        start = end + 1;
      }
      pending.erase(0, start);
      m_changed.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    if (!pending.empty()) Keep(pending);
    m_eof = true;
    m_changed.notify_all();
  }

  void Keep(std::string line) {
    m_lines.push_back(std::move(line));
    if (m_lines.size() > m_keep) {
      m_lines.pop_front();
      ++m_dropped;
    }
  }

  const std::size_t m_keep;
  std::size_t m_dropped = 0;
  pid_t m_pid = -1;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_lines;
  bool m_eof = false;
  bool m_reaped = false;
  int m_status = 0;
};

// A loopback port nothing listens on right now (the kernel's pick, released at once); a
// program told to take it may still lose it to a race, which its caller retries.
inline unsigned short FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  unsigned short port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace ringshot::testing
