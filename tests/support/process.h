#pragma once
// Runs a real program (the game, the server, cmake) as a child process, bounded in time, with its
// own working directory, environment changes and standard input.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ringshot::testing {

struct ProcessSpec {
  std::vector<std::string> args;  // without argv[0]
  std::filesystem::path program;
  std::filesystem::path cwd;                              // empty: the test's own
  std::map<std::string, std::optional<std::string>> env;  // nullopt unsets
};

struct ProcessResult {
  int status = -1;  // exit status; 128 + signal when killed (a timeout is SIGKILL)
  std::string out, err;
  bool exited = false;  // it ended by itself, with `status` as its exit code
};

// A started child with a pipe to its standard input and from its standard output and error.
class Process {
 public:
  explicit Process(const ProcessSpec& spec);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void Write(const std::string& text);
  // Its process id, for a test that signals it (SIGKILL mid-way).
  int Pid() const { return m_pid; }
  // One line of its standard output (without the newline); nullopt at end or after `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Closes its standard input, reads its output to the end and waits for it; kills it after
  // `timeout`.
  ProcessResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  int m_pid = -1;
  int m_in = -1, m_out = -1, m_err = -1;
  std::string m_outBuffer, m_errBuffer;
  bool m_finished = false;
};

// Starts, feeds `input`, and finishes.
ProcessResult RunProcess(const ProcessSpec& spec, const std::string& input = "",
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs `argv` (argv[0] is the program) with `input` on its standard input and "NAME=value"
// entries of `env` added to the environment; its status is -1 when it did not exit by itself
// (a signal, or killed after `limit`).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env = {},
                         std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace ringshot::testing
