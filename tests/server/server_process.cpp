/*
 * Forks and execs a server, then follows it through a pipe on its standard output, read only until
 * the port line arrives, and a file that takes its standard error. The constructor does the launch
 * and the port wait, so later calls may meet a child that is running or already gone. m_status
 * marks a child that Wait has reaped; after that neither Signal nor the destructor uses the pid,
 * which the system may have given to another process.
 */
#include "server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ringshot::testing {

ServerProcess::ServerProcess(const std::filesystem::path& dataDir, std::vector<std::string> extra,
                             const std::filesystem::path& errFile)
    : m_errFile(errFile.empty() ? dataDir / "server-stderr.log" : errFile) {
  std::vector<std::string> args = {RINGSHOT_SERVER_BINARY, "--data-dir", dataDir.string(), "--threads", "4"};
  if (std::find(extra.begin(), extra.end(), "--listen") == extra.end()) {
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
  }
  args.insert(args.end(), extra.begin(), extra.end());
  int out[2];
  // Both descriptors close at exec; the dup2 copies on 1 and 2 do not inherit the flag, so the
  // server keeps just those.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int err = ::open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0) throw std::runtime_error("cannot open the server's log file");
  m_pid = ::fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  if (m_pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err, 2);
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err);
  // Held open until destruction, so that later prints by the server do not hit a broken pipe.
  m_out = out[0];

  // The first line of its standard output names the port.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{m_out, POLLIN, 0};
    // Short polls let the deadline be checked even while the child is silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(m_out, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.rfind(prefix, 0) == 0) m_port = static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));
}

ServerProcess::~ServerProcess() {
  if (m_pid > 0 && !m_status) {
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  if (m_out >= 0) ::close(m_out);
}

void ServerProcess::Signal(int signal) {
  if (m_pid > 0 && !m_status) ::kill(m_pid, signal);
}

std::optional<int> ServerProcess::Wait(std::chrono::milliseconds timeout) {
  if (m_status) return m_status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      // A SIGKILL (9) is reported as 137.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return m_status;
    }
    // Checked after waitpid, so a zero timeout still polls once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ServerProcess::Log() const {
  std::ifstream in(m_errFile);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ringshot::testing

namespace ringshot::testing {

// Rereads the whole file every 10 ms; a timeout is not flagged, so callers must look for the text
// themselves.
std::string ServerProcess::LogWith(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string log = Log();
  while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = Log();
  }
  return log;
}

}  // namespace ringshot::testing
