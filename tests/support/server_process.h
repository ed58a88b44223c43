#pragma once
// The real ringshot-server binary as a child process: started on port 0 (unless told where to
// listen) with a data folder of the test's or a temporary one of its own, its address read from
// the "listening on" line it prints, its standard error kept in a file, and stopped at the end if
// a test has not stopped it. Every wait is bounded.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ringshot::testing {

class ServerProcess {
 public:
  struct Options {
    std::string binary;
    std::filesystem::path dataDir;   // empty: a temporary folder of its own, removed afterwards
    std::vector<std::string> extra;  // more options; with a --listen of its own, none is added
    std::chrono::seconds startLimit{30};  // how long the "listening on" line may take
    // At the end: SIGTERM, then SIGKILL if it lingers five seconds; otherwise SIGKILL at once.
    bool gentleStop = false;
    // Where its standard error goes (a FIFO, say); empty: a file in the data folder.
    std::filesystem::path errFile;
  };

  explicit ServerProcess(Options options);
  // The binary the build made.
  static std::string Binary();
  // The end-to-end tests' form: a data folder of its own, ten seconds to start, stopped gently.
  static Options OwnFolder(std::vector<std::string> extra = {}) {
    return Options{Binary(), {}, std::move(extra), std::chrono::seconds(10), true, {}};
  }
  // The server's own suites: `ringshot-server --data-dir <dir> --threads 4 --listen
  // 127.0.0.1:0 <extra...>`, killed at the end.
  // Its standard error goes to `errFile` when given, else to a file in `dataDir`.
  explicit ServerProcess(const std::filesystem::path& dataDir, std::vector<std::string> extra = {},
                         const std::filesystem::path& errFile = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The port it listens on, on 127.0.0.1; 0 when the "listening on" line did not come.
  unsigned short Port() const { return m_port; }
  // "http://" and the address it listens on; empty when it did not start.
  const std::string& Url() const { return m_url; }
  bool Ok() const { return !m_url.empty(); }
  void Signal(int signal);
  // Stops it (SIGSTOP) and returns once every thread of it has stopped, so it answers nothing
  // from then on; false when it had ended or did not stop within `timeout`. SIGCONT resumes it.
  bool Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The exit status once it has ended (128 + signal when killed), nothing after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Everything it has written to standard error so far (one line per request, among others).
  std::string Log() const;
  // The log once it holds `text` (its lines are written a block at a time), or as it is after
  // `timeout`.
  std::string LogWith(const std::string& text,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  std::optional<TempDir> m_ownDir;
  pid_t m_pid = -1;
  int m_out = -1;
  unsigned short m_port = 0;
  std::string m_url;
  bool m_gentleStop = false;
  std::optional<int> m_status;
  std::filesystem::path m_errFile;
};

}  // namespace ringshot::testing
