/*
 * Runs the server as a child process and learns its address from the first line it prints. The
 * constructor picks the log file, builds the arguments, forks and waits for that line; if it does
 * not come in time, the object still exists but its URL stays empty. Stop and Wait record the exit
 * status in m_status when they reap the child, and from then on no method signals that pid. Log
 * and LogWith read the server's standard error back from its file.
 */
#include "tests/support/server_process.h"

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

std::string ServerProcess::Binary() { return RINGSHOT_SERVER_BINARY; }

ServerProcess::ServerProcess(const std::filesystem::path& dataDir, std::vector<std::string> extra,
                             const std::filesystem::path& errFile)
    : ServerProcess([&] {
        Options options{Binary(), dataDir, {"--threads", "4"}, std::chrono::seconds(30),
                        false,    errFile};
        options.extra.insert(options.extra.end(), extra.begin(), extra.end());
        return options;
      }()) {}

ServerProcess::ServerProcess(Options options) : m_gentleStop(options.gentleStop) {
  std::filesystem::path dataDir = options.dataDir;
  if (dataDir.empty()) {
    // The folder belongs to this object, and members are destroyed after the destructor's body, so
    // it outlives the server that writes in it.
    m_ownDir.emplace("server");
    dataDir = m_ownDir->Dir("data");
    m_errFile = m_ownDir->File("server.log");
  } else {
    m_errFile = dataDir / "server-stderr.log";
  }
  if (!options.errFile.empty()) m_errFile = options.errFile;
  std::vector<std::string> args = {options.binary, "--data-dir", dataDir.string()};
  const auto& extra = options.extra;
  // Port 0 lets the kernel choose a free port, so servers running side by side do not collide; the
  // real one is read from the printed line.
  if (std::find(extra.begin(), extra.end(), "--listen") == extra.end()) {
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
  }
  // The suites post statistics of their own making; those that test run checks ask for them.
  if (std::find(extra.begin(), extra.end(), "--verify-runs") == extra.end())
    args.push_back("--no-verify-runs");
  args.insert(args.end(), extra.begin(), extra.end());
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Truncating means a restart on the same data folder begins with an empty log. If the path is a
  // FIFO, this open blocks until something opens it for reading.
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
  // With the parent's copy of the write end closed, a server that dies early gives end of file,
  // which ends the loop below without waiting out startLimit.
  m_out = out[0];

  // Its first line of standard output: "listening on HOST:PORT".
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + options.startLimit;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{m_out, POLLIN, 0};
    // Short polls keep the deadline checked while the server prints nothing.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(m_out, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  const std::string listening = "listening on ";
  const std::size_t end = line.find('\n');
  if (line.rfind(listening, 0) == 0 && end != std::string::npos) {
    const std::string address = line.substr(listening.size(), end - listening.size());
    m_url = "http://" + address;
    const std::string loopback = "127.0.0.1:";
    if (address.rfind(loopback, 0) == 0)
      m_port = static_cast<unsigned short>(std::stoi(address.substr(loopback.size())));
  }
}

ServerProcess::~ServerProcess() {
  // A recorded status means the child is already reaped and its pid may belong to another process,
  // so it must not be signalled.
  if (m_pid > 0 && !m_status) {
    if (m_gentleStop) {
      ::kill(m_pid, SIGTERM);
      if (!Wait(std::chrono::seconds(5))) ::kill(m_pid, SIGKILL);
    } else {
      ::kill(m_pid, SIGKILL);
    }
    // Wait may have reaped it during the gentle stop; otherwise SIGKILL has been sent and this
    // blocking wait collects it, leaving no zombie.
    if (!m_status) {
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
  }
  if (m_out >= 0) ::close(m_out);
}

void ServerProcess::Signal(int signal) {
  if (m_pid > 0 && !m_status) ::kill(m_pid, signal);
}

bool ServerProcess::Stop(std::chrono::milliseconds timeout) {
  if (m_pid <= 0 || m_status) return false;
  ::kill(m_pid, SIGSTOP);
  // kill() returns before every thread has stopped; until then the server may still answer.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    // WUNTRACED makes waitpid report a stopped child as well as an ended one, and WNOHANG returns
    // at once so the deadline holds.
    pid_t seen = ::waitpid(m_pid, &status, WNOHANG | WUNTRACED);
    if (seen == m_pid && WIFSTOPPED(status)) return true;
    if (seen == m_pid) {
      // This call has just reaped the child, so the status must be kept now; a later Wait could
      // not get it from the kernel. Death by SIGTERM (15) is stored as 143.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> ServerProcess::Wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls are answered from the stored status.
  if (m_status) return m_status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    // Checked before the deadline, so a zero timeout still looks once.
    pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return m_status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ServerProcess::Log() const {
  // Read afresh on each call; a file that cannot be opened gives an empty string.
  std::ifstream in(m_errFile);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ServerProcess::LogWith(const std::string& text,
                                   std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string log = Log();
  // The log is returned whether or not the text turned up, so the caller still has to look for it.
  while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = Log();
  }
  return log;
}

}  // namespace ringshot::testing
