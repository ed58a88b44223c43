#pragma once
// The real ringshot-server binary as a child process: started on port 0 with its own data
// folder, its port read from the line it prints, its standard error kept in a file, and killed
// at the end if a test has not stopped it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ringshot::testing {

class ServerProcess {
 public:
  // Starts `ringshot-server --data-dir <dir> --listen 127.0.0.1:0 <extra...>` (no --listen of its
  // own when `extra` has one) and waits (bounded) for its "listening on" line; Port() is 0 when
  // it did not come. Its standard error goes to `errFile` when given (a FIFO, say), else to a
  // file in `dataDir`.
  ServerProcess(const std::filesystem::path& dataDir, std::vector<std::string> extra = {},
                const std::filesystem::path& errFile = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  unsigned short Port() const { return m_port; }
  void Signal(int signal);
  // The exit status once it has ended (128 + signal when killed), nothing after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Everything it has written to standard error so far.
  std::string Log() const;
  // The log once it holds `text` (its lines are written a block at a time), or as it is after
  // `timeout`.
  std::string LogWith(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  unsigned short m_port = 0;
  std::optional<int> m_status;
  std::filesystem::path m_errFile;
};

}  // namespace ringshot::testing
