// What the window game costs the machine: the real binary under its own Xvfb, its CPU time (user
// + system, every thread) over 10 s read from /proc. goal_ratio = CPU share of one core / goal,
// so 1 or less meets it.
//  - BM_MenuAtRest: the menu, nobody touching it. Goal: 3 % of a core.
//  - BM_Run: the built-in bot playing endless runs (--autoplay). Goal: 25 % of a core.
// Without Xvfb on PATH both are skipped with a message.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kMeasureSeconds = 10;

std::optional<std::string> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// A child started from argv with extra environment; output to /dev/null unless `out` is given.
// It dies with the benchmark.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int keepFd = -1, int stdinFd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t parent = ::getpid();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  int null = ::open("/dev/null", O_RDWR);
  ::dup2(stdinFd >= 0 ? stdinFd : null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);  // survives exec
  for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
  ::execv(args[0], args.data());
  ::_exit(127);
}

// Stops a child: SIGTERM, then SIGKILL if it has not gone within `grace`.
void Stop(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  auto until = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The X server of this benchmark alone: Xvfb picks a free display and writes its number once it
// accepts clients.
class Xvfb {
 public:
  explicit Xvfb(const std::string& binary) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    m_pid = Spawn({binary, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp"},
                  {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
  }
  ~Xvfb() { Stop(m_pid); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& Display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

// Clock ticks of CPU the process has used, all its threads together (utime + stime).
std::optional<long long> CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ringshot-window-idle-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// A player past the first launch's consent question, so the window opens on the menu.
bool AnswerConsent(const fs::path& dataDir) {
  fs::path script = dataDir / "consent.txt";
  {
    std::ofstream out(script);
    out << "frames 3\nclick ConsentYesButton\nframes 3\n";
  }
  int in = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
  pid_t pid =
      Spawn({RINGSHOT_BINARY, "--headless", "--data-dir", dataDir.string(), "--script", "-"}, {},
            -1, in);
  ::close(in);
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop(pid);
  return false;
}

// Opens the window game, lets it settle, and returns its CPU share of one core over the
// measured seconds; an error message instead when it could not be measured.
void MeasureWindow(benchmark::State& state, const std::vector<std::string>& extra,
                   double settleSeconds, double goal) {
  std::optional<std::string> xvfb = OnPath("Xvfb");
  if (!xvfb) {
    state.SkipWithError(
        "skipped: Xvfb is not installed (Debian package xvfb), so the window "
        "game cannot be opened here");
    return;
  }
  double share = 0;
  for (auto _ : state) {
    Xvfb server(*xvfb);
    if (server.Display().empty()) {
      state.SkipWithError("Xvfb did not start within 15 s");
      return;
    }
    TempDir dir;
    if (dir.path.empty() || !AnswerConsent(dir.path)) {
      state.SkipWithError("could not prepare a data directory with the headless game");
      return;
    }
    std::vector<std::string> argv{RINGSHOT_BINARY, "--data-dir", dir.path.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_t game = Spawn(argv, {"DISPLAY=" + server.Display(), "SDL_AUDIODRIVER=dummy"});
    // The loading screen stays for its 4 s once the player's data is in.
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    std::optional<long long> before = CpuTicks(game);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    std::optional<long long> after = CpuTicks(game);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bool running = ::waitpid(game, nullptr, WNOHANG) == 0;
    Stop(game);
    if (!before || !after || !running) {
      state.SkipWithError("the window game closed before it was measured");
      return;
    }
    share =
        static_cast<double>(*after - *before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
    state.SetIterationTime(wall);
  }
  double load[1] = {0};
  ::getloadavg(load, 1);
  state.counters["cpu_percent"] = share * 100;
  state.counters["load1"] = load[0];
  state.counters["goal_ratio"] = share / goal;
}

void BM_MenuAtRest(benchmark::State& state) { MeasureWindow(state, {}, 8, 0.03); }
BENCHMARK(BM_MenuAtRest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Run(benchmark::State& state) { MeasureWindow(state, {"--autoplay"}, 12, 0.25); }
BENCHMARK(BM_Run)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
