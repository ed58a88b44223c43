/*
 * Starts a child with fork and execv, its three standard streams on pipes, and drives it from the
 * calling thread. The constructor keeps one end of each pipe, Write feeds the input, and ReadLine
 * and Finish poll output and error together into two shared buffers. What ReadLine has not handed
 * out therefore ends up in the result of Finish, which comes last because it reaps the child and
 * moves the buffers away. The RunProcess functions chain these steps for programs that need no
 * dialogue.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace ringshot::testing {
namespace {

// Close-on-exec drops the child's spare copies at execv, while the dup2 copies on 0, 1 and 2 stay
// open. Otherwise the child would hold the write end of its own input and never see it end.
void Pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Reads what is there now from fd into buffer; false at end of file.
bool Drain(int fd, std::string& buffer) {
  char chunk[4096];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  // An interrupted read is not the end: true keeps the descriptor open for another poll. Other
  // errors count as end of file.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

Process::Process(const ProcessSpec& spec) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  Pipe(in);
  Pipe(out);
  Pipe(err);
  std::vector<std::string> argv{spec.program.string()};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  m_pid = ::fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  if (m_pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : spec.env) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    // The directory has changed by now, so a relative program path is resolved against spec.cwd;
    // execv does not search PATH. Failures surface as ordinary exit codes: 126 for the directory,
    // 127 for the program.
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends had to be closed here first: a pipe reports end of file only once nobody
  // holds its write end, and Finish reads until then.
  m_in = in[1];
  m_out = out[0];
  m_err = err[0];
}

Process::~Process() {
  if (!m_finished) Finish(std::chrono::milliseconds(0));
}

void Process::Write(const std::string& text) {
  std::size_t done = 0;
  // A pipe may take only part of the text, so the rest is offered again. With SIGPIPE ignored, a
  // child that has gone shows up as a failed write instead of killing the test.
  while (m_in >= 0 && done < text.size()) {
    ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child has gone; Finish reports how
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> Process::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The buffer is searched before the clock and the pipe, so lines already read are returned
    // even with a zero timeout. With "a\nb" buffered this gives "a" and leaves "b" waiting for its
    // newline.
    if (auto nl = m_outBuffer.find('\n'); nl != std::string::npos) {
      std::string line = m_outBuffer.substr(0, nl);
      m_outBuffer.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_out < 0) return std::nullopt;
    // Standard error is drained here too, or a child that fills that pipe would block before
    // printing the awaited line.
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (::poll(fds, m_err >= 0 ? 2 : 1, static_cast<int>(left.count())) <= 0) continue;
    if (fds[0].revents && !Drain(m_out, m_outBuffer)) {
      ::close(m_out);
      m_out = -1;
    }
    if (m_err >= 0 && fds[1].revents && !Drain(m_err, m_errBuffer)) {
      ::close(m_err);
      m_err = -1;
    }
  }
}

ProcessResult Process::Finish(std::chrono::milliseconds timeout) {
  if (m_in >= 0) ::close(m_in);
  m_in = -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool killed = false;
  while (m_out >= 0 || m_err >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      ::kill(m_pid, SIGKILL);
      killed = true;
    }
    std::vector<pollfd> fds;
    if (m_out >= 0) fds.push_back({m_out, POLLIN, 0});
    if (m_err >= 0) fds.push_back({m_err, POLLIN, 0});
    // After the kill `left` can be negative, which poll takes as no limit, so it waits in steps of
    // a second instead.
    if (::poll(fds.data(), fds.size(), killed ? 1000 : static_cast<int>(left.count())) <= 0)
      continue;
    for (pollfd& p : fds) {
      if (!p.revents) continue;
      // A reference, so that the -1 below lands in the member and lets the outer loop end.
      int& fd = p.fd == m_out ? m_out : m_err;
      if (!Drain(fd, fd == m_out ? m_outBuffer : m_errBuffer)) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  int wstatus = 0;
  while (::waitpid(m_pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  m_finished = true;
  ProcessResult r;
  r.exited = WIFEXITED(wstatus);
  // A child killed by SIGKILL (9) gets 128 + 9 = 137.
  r.status = r.exited ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = std::move(m_outBuffer);
  r.err = std::move(m_errBuffer);
  return r;
}

ProcessResult RunProcess(const ProcessSpec& spec, const std::string& input,
                         std::chrono::milliseconds timeout) {
  Process p(spec);
  p.Write(input);
  return p.Finish(timeout);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env, std::chrono::seconds limit) {
  ProcessSpec spec;
  if (!argv.empty()) spec.program = argv.front();
  if (argv.size() > 1) spec.args.assign(argv.begin() + 1, argv.end());
  for (const std::string& entry : env) {
    const std::size_t eq = entry.find('=');
    // Entries without "=" are skipped. The split is at the first one: "A=b=c" sets A to "b=c", and
    // "A=" sets it to empty rather than unsetting it.
    if (eq == std::string::npos) continue;
    spec.env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  ProcessResult r = RunProcess(spec, input, limit);
  if (!r.exited) r.status = -1;
  return r;
}

}  // namespace ringshot::testing
