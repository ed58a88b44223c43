/*
 * Runs a private PostgreSQL server for the tests in a temporary directory. The constructor finds
 * the binaries, makes the directory, runs initdb and starts the server on a free loopback port;
 * the first failure stops it and leaves a message in m_error. Run executes every PostgreSQL tool
 * as a child process, and Log collects the output for those messages. The second half keeps one
 * shared cluster, created on first use, gives each caller a database of its own in it, and shuts
 * it down through a GoogleTest environment.
 */
#include "tests/support/pg_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace ringshot::testing {
namespace {

// Asks pg_config first, then looks through /usr/lib/postgresql; an empty path means neither had
// initdb.
std::filesystem::path FindBinaries() {
  namespace fs = std::filesystem;
  if (FILE* pipe = popen("pg_config --bindir 2>/dev/null", "r")) {
    char line[4096] = {};
    std::string dir = fgets(line, sizeof line, pipe) ? line : "";
    pclose(pipe);
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == ' ')) dir.pop_back();
    // pg_config can be installed without the server programs, so its answer counts only if initdb
    // is there.
    if (!dir.empty() && fs::exists(fs::path(dir) / "initdb")) return dir;
  }
  std::error_code ec;
  fs::path best;
  // With the error code passed in, a missing directory means no entries instead of an exception.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    if (fs::exists(entry.path() / "bin" / "initdb") && entry.path() > best) best = entry.path();
  }
  return best.empty() ? fs::path() : best / "bin";
}

// Binding to port 0 lets the kernel choose, and getsockname reads back its choice. The socket is
// closed again before the server starts, so the port is free but not reserved. Returns 0 on
// failure.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace

PgCluster::PgCluster(bool durable) : m_durable(durable) {
  namespace fs = std::filesystem;
  m_bin = FindBinaries();
  if (m_bin.empty()) {
    m_error =
        "PostgreSQL was not found (no pg_config --bindir, no "
        "/usr/lib/postgresql/*/bin); "
        "scripts/setup installs it";
    return;
  }
  // Under root the server runs as postgres, which must be able to reach the directory: /tmp is
  // open to everyone, a TMPDIR of root's may not be.
  const fs::path base = geteuid() == 0 ? fs::path("/tmp") : fs::temp_directory_path();
  std::string pattern = (base / "ringshot-pg-XXXXXX").string();
  // mkdtemp writes the final name over the X's in `pattern`, which is why the path is taken from
  // it afterwards.
  if (!mkdtemp(pattern.data())) {
    m_error = "cannot make a temporary directory for PostgreSQL";
    return;
  }
  m_dir = pattern;
  fs::create_directories(m_dir / "sock");
  if (geteuid() == 0) {
    passwd* pg = getpwnam("postgres");
    if (!pg) {
      m_error = "running as root and there is no postgres user to run PostgreSQL as";
      return;
    }
    // From here on Run starts its programs through runuser, since PostgreSQL refuses to run as
    // root.
    m_asPostgres = true;
    // Both directories were made by root, so the postgres user could not write in them without
    // this.
    for (const auto& p : {m_dir, m_dir / "sock"}) {
      if (chown(p.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
        m_error = "cannot hand " + p.string() + " to the postgres user";
        return;
      }
    }
  }
  // Trust authentication with ringshot as superuser is what lets Url carry no password.
  if (Run("initdb", {"-D", (m_dir / "data").string(), "-A", "trust", "-U", "ringshot", "--no-sync",
                     "-E", "UTF8", "--locale=C"}) != 0) {
    m_error = "initdb failed: " + Log();
    return;
  }
  // A few tries in case another process takes the port between our look and the start.
  for (int attempt = 0; attempt < 3 && !m_started; ++attempt) {
    m_port = FreePort();
    // Unless durability was asked for, flushing to disk is switched off: faster, and a crash of
    // the machine loses only test data.
    std::string options = "-p " + std::to_string(m_port) + " -k " + (m_dir / "sock").string() +
                          " -c listen_addresses=127.0.0.1" +
                          (m_durable ? "" : " -c fsync=off -c full_page_writes=off");
    if (Run("pg_ctl", {"-D", (m_dir / "data").string(), "-l", (m_dir / "server.log").string(), "-o",
                       options, "-w", "-t", "30", "start"}) == 0) {
      m_started = true;
    }
  }
  if (!m_started) m_error = "PostgreSQL did not start: " + Log();
}

PgCluster::~PgCluster() {
  if (m_started) {
    // An immediate stop skips the final checkpoint, which is fine as the data is deleted next.
    Run("pg_ctl", {"-D", (m_dir / "data").string(), "-m", "immediate", "-w", "-t", "30", "stop"});
  }
  // Empty when the constructor ended before making the directory, so there is nothing to remove.
  if (!m_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
}

std::string PgCluster::Url(const std::string& database) const {
  return "postgresql://ringshot@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

std::string PgCluster::CreateDatabase(const std::string& name) {
  if (!Ok()) return {};
  if (Run("createdb", {"-h", "127.0.0.1", "-p", std::to_string(m_port), "-U", "ringshot", name}) !=
      0) {
    m_error = "createdb " + name + " failed: " + Log();
    return {};
  }
  return Url(name);
}

// Gives the program's exit code, 127 if it could not be executed, and -1 if the fork or wait
// failed or a signal ended it.
int PgCluster::Run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (m_asPostgres) argv = {"runuser", "-u", "postgres", "--"};
  argv.push_back((m_bin / program).string());
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = (m_dir / "commands.log").string();
  // Everything the child needs is made before the fork: it only redirects and execs.
  std::vector<char*> raw;
  // These pointers lead into the strings of `argv`, which must not change from here to the exec.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Truncated for each command, so Log shows the output of the latest one only.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    execvp(raw[0], raw.data());
    // Leaves without running the parent's exit handlers or flushing its copied output buffers a
    // second time.
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    // A signal that interrupts the wait is no failure; wait again.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PgCluster::Log() const {
  std::string text;
  for (const char* name : {"commands.log", "server.log"}) {
    std::ifstream in(m_dir / name);
    std::stringstream s;
    s << in.rdbuf();
    // A log that does not exist yet reads as empty and is left out.
    if (!s.str().empty()) text += std::string("\n[") + name + "]\n" + s.str();
  }
  return text;
}

}  // namespace ringshot::testing

namespace ringshot::testing {
namespace {

std::mutex g_mutex;
std::unique_ptr<PgCluster> g_cluster;

// Started by the first test that asks for a database (the SQLite side of a contract never does),
// stopped when the test binary's tests are over.
std::unique_ptr<PgCluster>& Cluster() {
  std::lock_guard lock(g_mutex);
  if (!g_cluster) g_cluster = std::make_unique<PgCluster>();
  return g_cluster;
}

class PgEnvironment : public ::testing::Environment {
 public:
  // Stops the server at the end of the test run rather than during static destruction; does
  // nothing if no test needed a cluster.
  void TearDown() override {
    std::lock_guard lock(g_mutex);
    g_cluster.reset();
  }
};

// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// object.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

}  // namespace

PgCluster& SharedCluster() { return *Cluster(); }

// Names the databases t0, t1 and so on, so tests sharing the server do not see each other's
// tables. A failure is recorded without ending the test, and the caller gets an empty string.
std::string FreshDatabaseUrl() {
  static std::atomic<int> next{0};
  auto& cluster = Cluster();
  if (!cluster->Ok()) {
    ADD_FAILURE() << "no PostgreSQL cluster: " << cluster->Error();
    return {};
  }
  std::string url = cluster->CreateDatabase("t" + std::to_string(next++));
  if (url.empty()) ADD_FAILURE() << cluster->Error();
  return url;
}

}  // namespace ringshot::testing
