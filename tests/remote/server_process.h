#pragma once
// The real ringshot-server for the end-to-end tests: started on a free loopback port with its own
// temporary data directory, its address read from the line it prints, and stopped (SIGTERM, then
// SIGKILL if it lingers) when the test is done. Every wait is bounded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ringshot::testing {

// Runs `argv` with `input` on its standard input; what it printed, and its exit status (-1 when
// it had to be killed after `limit`).
struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// `env`: "NAME=value" entries added to this process's environment.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                                const std::vector<std::string>& env = {},
                                std::chrono::seconds limit = std::chrono::seconds(120)) {
  int in[2], out[2], err[2];
  ProcessResult result;
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> vars;
    for (char** e = environ; *e; ++e) vars.push_back(*e);
    for (const auto& e : env) vars.push_back(const_cast<char*>(e.c_str()));
    vars.push_back(nullptr);
    ::execve(args[0], args.data(), vars.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The script is small: it fits the pipe, so writing it all first cannot block for long.
  ::signal(SIGPIPE, SIG_IGN);
  ssize_t wrote = ::write(in[1], input.data(), input.size());
  (void)wrote;
  ::close(in[1]);
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  if (open > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return result;
  }
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class ServerProcess {
 public:
  explicit ServerProcess(const std::string& binary, std::vector<std::string> extra = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    std::string dir = m_dir.Dir("data").string();
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      int log = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 2);  // one line per request: kept for the test to read, not shown
      ::close(out[0]);
      ::close(out[1]);
      std::vector<std::string> args{binary, "--listen", "127.0.0.1:0", "--data-dir", dir};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    m_out = out[0];
    // "listening on 127.0.0.1:PORT", within ten seconds.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[512];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::read(m_out, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      std::size_t at = text.find("listening on ");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        std::string addr = text.substr(at + 13, text.find('\n', at) - at - 13);
        m_url = "http://" + addr;
        break;
      }
    }
  }
  ~ServerProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(m_pid, SIGKILL);
          ::waitpid(m_pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (m_out >= 0) ::close(m_out);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Ok() const { return !m_url.empty(); }
  // The server's log so far: one line per request.
  std::string Log() const {
    std::ifstream in(m_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log once it holds `text` (the server writes its lines a block at a time), or as it is
  // after five seconds.
  std::string LogWith(const std::string& text) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string log = Log();
    while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      log = Log();
    }
    return log;
  }
  const std::string& Url() const { return m_url; }

 private:
  TempDir m_dir{"remote-server"};
  std::string m_log = m_dir.File("server.log");
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_url;
};

}  // namespace ringshot::testing
