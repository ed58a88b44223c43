// The backend file shared by real processes: two writers ranking equal scores, two processes
// setting up a new file at once, and the operator's reads beside a writer and on a file they
// may not write. The other processes are this test binary started again in a child role.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/services_cli.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "tests/support/service_pump.h"

namespace ringshot::services {
namespace {
constexpr const char* kRoleVariable = "RINGSHOT_BACKEND_CHILD";

std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string arg;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  return args;
}

// The "serve" role: one backend engine on the file named by the arguments, driven by lines on
// standard input ("open", "login DEVICE", "post DEVICE STATISTIC VALUE"), one answer line each.
int Serve(const std::string& path) {
  std::unique_ptr<SqliteBackendEngine> engine;
  std::map<std::string, std::string> tickets;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb, device, statistic;
    int value = 0;
    words >> verb >> device >> statistic >> value;
    std::string answer = "ok";
    if (verb == "open") {
      // "open T": both processes spin to the same moment T of the shared monotonic clock.
      if (!device.empty()) {
        const std::chrono::steady_clock::time_point at{
            std::chrono::nanoseconds(std::stoll(device))};
        while (std::chrono::steady_clock::now() < at) {
        }
      }
      engine = std::make_unique<SqliteBackendEngine>(path);
      if (!engine->Ok()) answer = "err " + engine->OpenError();
    } else if (verb == "login") {
      auto in = engine->LoginWithDevice({"T", device, true, {}});
      if (in.Ok()) {
        tickets[device] = in.result->sessionTicket;
        answer = "ok " + in.result->result.playerId;
      } else {
        answer = "err " + in.error.Report();
      }
    } else if (verb == "post") {
      auto out = engine->UpdatePlayerStatistics(tickets[device], {{statistic, value}});
      if (!out.Ok()) answer = "err " + out.error.Report();
    } else {
      answer = "err unknown command";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}

// Started again as a child, the binary plays its role and exits before any test runs.
const bool kIsChild = [] {
  const char* role = std::getenv(kRoleVariable);
  if (!role) return false;
  auto args = OwnArguments();  // the binary, then the role's arguments
  int status = 2;
  if (std::string(role) == "serve" && args.size() == 2) {
    status = Serve(args[1]);
  } else if (std::string(role) == "cli") {
    std::vector<char*> argv;
    for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    status = RunServicesCli(static_cast<int>(argv.size()), argv.data());
  }
  std::cout.flush();
  std::_Exit(status);
}();

// A child process with pipes on its standard input and output; killed if still running at the
// end, and every wait on it is bounded.
class Child {
 public:
  // `asNobody`: the child gives up root first, so file permissions bind it.
  Child(const std::string& role, const std::vector<std::string>& args, bool asNobody = false) {
    int in[2], out[2];
    // Close-on-exec, so no other child holds this one's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> all = {"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string roleSetting = std::string(kRoleVariable) + "=" + role;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(roleSetting.data());
    envp.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      execve("/proc/self/exe", argv.data(), envp.data());
      _exit(4);
    }
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~Child() {
    if (m_in >= 0) close(m_in);
    if (m_out >= 0) close(m_out);
    if (m_pid > 0 && m_status < 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  void Send(const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] auto n = write(m_in, text.data(), text.size());
  }
  // One line of output; "timeout" when none comes within the bound.
  std::string ReadLine() {
    for (;;) {
      if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return line;
      }
      if (!Fill()) return m_buffer.empty() ? "timeout" : std::exchange(m_buffer, {});
    }
  }
  std::string Ask(const std::string& line) {
    Send(line);
    return ReadLine();
  }
  // Closes its input, reads the rest of its output, and gives its exit status (-1: killed).
  int Finish(std::string* output = nullptr) {
    close(m_in);
    m_in = -1;
    while (Fill()) {
    }
    if (output) *output = m_buffer;
    int status = 0;
    for (int i = 0; i < 300 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(100000);
    if (waitpid(m_pid, &status, WNOHANG) == 0) return -1;  // the destructor kills it
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return m_status;
  }

 private:
  bool Fill() {
    pollfd p{m_out, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return false;
    char chunk[4096];
    auto n = read(m_out, chunk, sizeof chunk);
    if (n <= 0) return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  int m_status = -1;
  std::string m_buffer;
};

std::vector<std::string> Rows(const std::string& output) {
  std::vector<std::string> rows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    rows.push_back(nlohmann::json::parse(line)["playerId"]);
  }
  return rows;
}

std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BackendProcessTest, EqualScoresFromTwoProcessesRankByWhoReachedThemFirst) {
  testing::TempDir dir;
  const std::string file = dir.File("backend.sqlite");
  Child first("serve", {file}), second("serve", {file});
  ASSERT_EQ(first.Ask("open"), "ok");
  ASSERT_EQ(second.Ask("open"), "ok");
  const std::string ann = first.Ask("login ann"), bob = second.Ask("login bob");
  ASSERT_EQ(ann.substr(0, 3), "ok ");
  ASSERT_EQ(bob.substr(0, 3), "ok ");
  // Both processes have written before, then Bob reaches 50 first and Ann after him.
  ASSERT_EQ(first.Ask("post ann Trophies 1"), "ok");
  ASSERT_EQ(second.Ask("post bob Trophies 1"), "ok");
  ASSERT_EQ(second.Ask("post bob Trophies 50"), "ok");
  ASSERT_EQ(first.Ask("post ann Trophies 50"), "ok");
  EXPECT_EQ(first.Finish(), 0);
  EXPECT_EQ(second.Finish(), 0);

  SqliteBackendEngine reader(file);
  auto board = reader.Leaderboard({"Trophies", 0, 10});
  ASSERT_TRUE(board.Ok()) << board.error.Report();
  ASSERT_EQ(board.result->leaderboard.size(), 2u);
  EXPECT_EQ(board.result->leaderboard[0].playerId, bob.substr(3));
  EXPECT_EQ(board.result->leaderboard[1].playerId, ann.substr(3));
  EXPECT_EQ(reader.PlayerRank("Trophies", ann.substr(3)).result->position, 1);
}

// A reader that has ranks and a page in memory already shows each write another process has
// acknowledged by the time it is asked, however many come one after the other.
TEST(BackendProcessTest, RanksAndPagesKeptByAReaderFollowEveryWriteOfAnotherProcess) {
  testing::TempDir dir;
  const std::string file = dir.File("backend.sqlite");
  Child writer("serve", {file});
  ASSERT_EQ(writer.Ask("open"), "ok");
  const std::string ann = writer.Ask("login ann"), bob = writer.Ask("login bob");
  ASSERT_EQ(ann.substr(0, 3), "ok ");
  ASSERT_EQ(bob.substr(0, 3), "ok ");
  ASSERT_EQ(writer.Ask("post bob Trophies 1"), "ok");
  SqliteBackendEngine reader(file);
  auto top = [&] {
    return reader.Leaderboard({"Trophies", 0, 1}).result->leaderboard.at(0).playerId;
  };
  auto annsPlace = [&] { return reader.PlayerRank("Trophies", ann.substr(3)); };
  EXPECT_EQ(annsPlace().error.code, BackendErrorCode::NotRanked);
  for (int round = 1; round <= 4; ++round) {
    // Ann passes Bob, then Bob passes her again.
    ASSERT_EQ(writer.Ask("post ann Trophies " + std::to_string(20 * round)), "ok");
    ASSERT_TRUE(annsPlace().Ok()) << "round " << round;
    EXPECT_EQ(annsPlace().result->position, 0) << "round " << round;
    EXPECT_EQ(top(), ann.substr(3)) << "round " << round;
    ASSERT_EQ(writer.Ask("post bob Trophies " + std::to_string(20 * round + 10)), "ok");
    EXPECT_EQ(annsPlace().result->position, 1) << "round " << round;
    EXPECT_EQ(top(), bob.substr(3)) << "round " << round;
  }
  EXPECT_EQ(writer.Finish(), 0);
}

TEST(BackendProcessTest, TwoProcessesSettingUpOneNewFileBothOpen) {
  testing::TempDir dir;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string file = dir.File("backend-" + std::to_string(round) + ".sqlite");
    Child a("serve", {file}), b("serve", {file});
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    const std::string open =
        "open " + std::to_string(std::chrono::nanoseconds(at.time_since_epoch()).count());
    a.Send(open);
    b.Send(open);
    EXPECT_EQ(a.ReadLine(), "ok");
    EXPECT_EQ(b.ReadLine(), "ok");
    a.Send("login ann");
    b.Send("login bob");
    EXPECT_EQ(a.ReadLine().substr(0, 3), "ok ");
    EXPECT_EQ(b.ReadLine().substr(0, 3), "ok ");
    EXPECT_EQ(a.Finish(), 0);
    EXPECT_EQ(b.Finish(), 0);
  }
}

class BackendReadTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string file = dir.File("backend.sqlite");
  std::string ann;

  void SetUp() override {
    SqliteBackendEngine backend(file);
    for (const char* device : {"ann", "bob"}) {
      auto in = backend.LoginWithDevice({"T", device, true, {}});
      ASSERT_TRUE(in.Ok());
      if (ann.empty()) ann = in.result->result.playerId;
      ASSERT_TRUE(
          backend
              .UpdatePlayerStatistics(in.result->sessionTicket,
                                      {{"Trophies", ann == in.result->result.playerId ? 9 : 4}})
              .Ok());
    }
  }

  // Each operator read in its own process; all must succeed and print the board.
  void ExpectReadsWork(bool asNobody) {
    const std::string dataDir = dir.Path().string();
    std::string out;
    Child board("cli", {"backend", "leaderboard", "Trophies", "--data-dir", dataDir}, asNobody);
    EXPECT_EQ(board.Finish(&out), 0) << out;
    EXPECT_EQ(Rows(out).size(), 2u);
    EXPECT_EQ(Rows(out).at(0), ann);
    Child players("cli", {"backend", "players", "--data-dir", dataDir}, asNobody);
    EXPECT_EQ(players.Finish(&out), 0);
    EXPECT_EQ(Rows(out).size(), 2u);
    Child rank("cli", {"backend", "rank", "Trophies", ann, "--data-dir", dataDir}, asNobody);
    EXPECT_EQ(rank.Finish(&out), 0) << out;
    EXPECT_NE(out.find("\"position\":0"), std::string::npos) << out;
  }
};

TEST_F(BackendReadTest, OperatorReadsWorkBesideAnOpenWriteAndChangeNothing) {
  const std::string before = Bytes(file);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE players SET display_name = 'Held'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ExpectReadsWork(false);
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(Bytes(file), before) << "a read wrote to the file";
}

TEST_F(BackendReadTest, OperatorReadsWorkOnAReadOnlyFileInAReadOnlyDirectory) {
  const std::string before = Bytes(file);
  // As root, permissions bind only a child that has given root up; otherwise they bind us.
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), root ? 0755 : 0555), 0);
  ExpectReadsWork(root);
  chmod(dir.Path().c_str(), 0755);
  chmod(file.c_str(), 0644);
  EXPECT_EQ(Bytes(file), before);
}

}  // namespace
}  // namespace ringshot::services
