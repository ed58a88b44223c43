/*
 * Turns the command line into a running server, or into a single move of a world to PostgreSQL.
 * RunServer parses the options and hands over to RunMigrate when that subcommand was given;
 * otherwise it prepares the data folder, the folder locks, the run verifier, the listening port,
 * the world and the router, in that order. A SQLite world's folders are locked before its files
 * are opened, and the port is bound before the world opens because the picture addresses contain
 * it. On the way down, the runs being checked finish first, then the world closes, then the router
 * goes.
 */
#include "server/server_app.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/paths.h"
#include "backend/picture_address.h"
#include "platform/data_dir_lock.h"
#include "platform/share_dir.h"
#include "server/http_server.h"
#include "server/pg/migrate.h"
#include "server/pg/pg_pool.h"
#include "server/router.h"
#include "server/world.h"

#ifndef RINGSHOT_VERSION
// Lets the file compile when the build does not define a version.
#define RINGSHOT_VERSION "unknown"
#endif

namespace ringshot::server {
namespace {

// The CPUs this process may run on (taskset, a container's cpuset), not all the machine has:
// more loops than CPUs only take turns.
unsigned UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread. With 4 CPUs of 16 in its mask, the answer is 4.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  // Reached when the mask cannot be read; hardware_concurrency() may itself answer 0 for unknown,
  // hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Prints to standard error and returns the exit code, so a caller can refuse an option with one
// return statement.
int Usage(const std::string& message) {
  std::cerr << "ringshot-server: " << message
            << "\nRun 'ringshot-server --help' for the options.\n";
  return kUsage;
}

struct Endpoint {
  std::string host;  // without brackets
  unsigned short port = 0;
};

// "ADDR:PORT", "[V6]:PORT".
std::optional<Endpoint> ParseListen(const std::string& text) {
  Endpoint e;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    auto close = text.find(']');
    // A colon must follow the bracket: "[::1]:8470" gives host "::1" and port "8470", while
    // "[::1]" alone is refused.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    e.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    // A second colon means an IPv6 address without brackets, where host and port cannot be told
    // apart: "::1:8470" is refused.
    if (colon == std::string::npos || text.find(':') != colon) return std::nullopt;
    e.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // Five characters at most keep the number below 100000, so the sum in the loop cannot overflow.
  if (e.host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  unsigned long value = 0;
  for (char c : port) {
    // Digits only, so "+80", "-1" and " 80" are refused.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  // 70000 has five digits but is no port. Zero passes, and the port really taken is read from the
  // server after Listen.
  if (value > 65535) return std::nullopt;
  e.port = static_cast<unsigned short>(value);
  return e;
}

// How clients on this machine reach an address the server listens on.
std::string Reachable(const std::string& host) {
  // The wildcard addresses mean every interface when listening but name no host to connect to, so
  // loopback takes their place.
  if (host == "0.0.0.0") return "127.0.0.1";
  if (host == "::") return "[::1]";
  // ParseListen took the brackets off; they are needed again before ":port" can follow, so
  // "fe80::1" becomes "[fe80::1]".
  if (host.find(':') != std::string::npos) return "[" + host + "]";
  return host;
}

std::optional<std::filesystem::path> DataDirectory(const std::optional<std::string>& given,
                                                   std::string* error) {
  std::filesystem::path dir;
  // The option wins over XDG_DATA_HOME, and that over HOME. A variable set to an empty string
  // counts as unset.
  if (given) {
    dir = *given;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    dir = std::filesystem::path(xdg) / "ringshot-server";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::filesystem::path(home) / ".local" / "share" / "ringshot-server";
  } else {
    *error = "no data folder: set --data-dir, XDG_DATA_HOME or HOME";
    return std::nullopt;
  }
  std::error_code ec;
  // A folder that already exists is taken as it is; the permissions are set only on one made here.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    // The second call sets `ec` afresh, so only its own failure counts, not the earlier finding
    // that the folder was missing.
    if (ec) {
      *error = "cannot make the data folder " + dir.string() + ": " + ec.message();
      return std::nullopt;
    }
    ::chmod(dir.c_str(), 0700);  // the store holds the players' accounts
  }
  return dir;
}

// `migrate --from sqlite:PATH --to postgresql://...`: the server's world.db holds both the
// documents and the backend's tables, so it is both files of the move.
int RunMigrate(const std::string& from, const std::string& to) {
  std::string error;
  auto path = SqlitePathOf(from, &error);
  if (!path) {
    std::cerr
        << "ringshot-server migrate: --from takes sqlite:PATH (the world.db of a data folder)\n";
    return kFailed;
  }
  if (!pg::IsPostgresUrl(to)) {
    std::cerr << "ringshot-server migrate: --to takes a postgresql://... address\n";
    return kFailed;
  }
  std::error_code ec;
  // With `ec` given, a path that cannot be examined yields false instead of throwing, and ends in
  // the same message as a missing file.
  if (!std::filesystem::is_regular_file(*path, ec)) {
    std::cerr << "ringshot-server migrate: no world at " << *path << "\n";
    return kFailed;
  }
  pg::SqliteWorld source{*path, *path};
  // Descriptor 2 is standard error, where the progress is written.
  const bool tty = ::isatty(2) != 0;
  // `shown` is the unfinished line now on the terminal and `finished` the last completed table's
  // line. Both must outlive a single callback, which compares the new line with them.
  std::string shown, finished;
  auto progress = [&](const pg::MigrationProgress& p) {
    // An empty table counts as 100, which also avoids a division by zero; 250 of 1000 rows give
    // 25.
    const int percent = p.total > 0 ? static_cast<int>(p.done * 100 / p.total) : 100;
    std::string line = p.table + ": " + std::to_string(percent) + "% (" + std::to_string(p.done) +
                       "/" + std::to_string(p.total) + " rows)";
    // Redrawn in place; a log file gets only each table's last line, once.
    if (p.done == p.total && line == finished) return;
    if (p.done == p.total) finished = line;
    if (tty || p.done == p.total) {
      // The carriage return goes back to the start of the line, and the spaces cover what a longer
      // line left behind: after 30 characters, a line of 26 gets 4 spaces.
      std::cerr << "\r" << line
                << std::string(shown.size() > line.size() ? shown.size() - line.size() : 0, ' ');
      if (p.done == p.total) std::cerr << "\n";
      std::cerr.flush();
      // A finished table has moved the cursor to a new line, so the next one has nothing to cover.
      shown = p.done == p.total ? std::string() : line;
    }
  };
  auto result = pg::MigrateWorld(source, to, progress);
  // A move that stops partway leaves its progress line open; this ends it, so the next message
  // starts on a line of its own.
  if (!shown.empty()) std::cerr << "\n";
  if (!result.Ok()) {
    std::cerr << "ringshot-server migrate: " << result.error
              << "\nNothing moved is lost: run the same command again to finish the move.\n";
    return kFailed;
  }
  std::cerr << "moved and verified:\n";
  for (const auto& t : result.tables) {
    std::cerr << "  " << t.name << ": " << t.source << " in the source, " << t.copied << " copied, "
              << t.present << " already there, " << t.target << " in the target\n";
  }
  return kOk;
}

// Descriptors kept aside from client connections: the store's files and connections, the event
// loops, the log, the static files being served.
constexpr std::size_t kReservedFiles = 256;

// Raises the soft open-file limit to the hard one and returns it.
std::size_t OpenFileLimit() {
  rlimit limit{};
  // When the limit cannot be read, 1024 is assumed and no raise is tried.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    // Without a hard limit there is no number to raise to, so the soft one becomes 1048576, or
    // stays if it is already higher.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(limit.rlim_cur, 1u << 20)
                                                      : limit.rlim_max;
    // `limit` changes only when the call succeeds; after a refused raise the function reports the
    // old soft limit, which is still in force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // Unlimited is turned into 1048576, so that the caller can subtract from it and compare it.
  return limit.rlim_cur == RLIM_INFINITY ? (1u << 20) : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

int RunServer(int argc, char** argv) {
  // A log reader that goes away must not end the server: a write to it fails and is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  std::string listen = "127.0.0.1:8470";
  // Optional, so an option left out can be told from one that was given: the seed file counts as
  // required only when it was named.
  std::optional<std::string> dataDirOption, storeOption, seedOption;
  // Signed, so that a negative number stays negative and is refused by the checks below.
  long long idleSeconds = 86400;
  long long maxAgeSeconds = 30 * 86400;
  unsigned threads = UsableCpus();

  CLI::App cli{
      "ringshot-server: the game's shared world (documents, backend, sign-in, pictures) "
      "over HTTP/JSON.",
      "ringshot-server"};
  cli.set_version_flag("--version", std::string("ringshot-server ") + RINGSHOT_VERSION,
                       "Print the version and exit");
  cli.add_option("--listen", listen,
                 "Address and port to serve on; port 0 picks a free one and prints it "
                 "(default 127.0.0.1:8470)")
      ->type_name("ADDR:PORT");
  std::optional<std::string> tlsCert, tlsKey;
  cli.add_option("--tls-cert", tlsCert,
                 "Serve HTTPS with this certificate (PEM, the chain after the server's own; "
                 "scripts/make-cert makes one); plain HTTP to the port is sent to https")
      ->type_name("FILE");
  cli.add_option("--tls-key", tlsKey, "The certificate's private key (PEM), with --tls-cert")
      ->type_name("FILE");
  cli.add_option(
         "--data-dir", dataDirOption,
         "The server's folder (store, promo clips, icons); default "
         "$XDG_DATA_HOME/ringshot-server, else ~/.local/share/ringshot-server, made if missing")
      ->type_name("DIR");
  cli.add_option("--store", storeOption,
                 "The store: sqlite:PATH (default sqlite:<data-dir>/world.db) or "
                 "postgresql://USER@HOST:PORT/DB, which several instances can share")
      ->type_name("URL");
  std::optional<std::string> identityOption;
  cli.add_option("--identity-file", identityOption,
                 "With a SQLite store: a file of its own for the local identity provider's "
                 "accounts and signing key (default: the store's file). A PostgreSQL world keeps "
                 "them in the database; `migrate` moves a file's accounts there")
      ->type_name("FILE");
  cli.add_option("--seed", seedOption,
                 "The operator's cloud documents: on SQLite every start writes those the store "
                 "lacks, on PostgreSQL they go in once (default: the game's cloud-seed.json)")
      ->type_name("FILE");
  cli.add_option("--session-idle-timeout", idleSeconds,
                 "Seconds a session ticket or auth token stays valid unused (default 86400)")
      ->type_name("SECONDS");
  cli.add_option("--session-max-age", maxAgeSeconds,
                 "Seconds a session ticket or auth token lives at most, however often it is used "
                 "(default 2592000, 30 days)")
      ->type_name("SECONDS");
  std::vector<std::string> avatarHosts;
  cli.add_option("--avatar-host", avatarHosts,
                 "A host (HOST or HOST:PORT) whose pictures players may give as their avatar, "
                 "besides this server's own; repeat for more")
      ->type_name("HOST");
  long long onceOnlySeconds = 30LL * 24 * 3600;
  cli.add_option("--idempotency-keep", onceOnlySeconds,
                 "Seconds the answer to an Idempotency-Key is kept: a repeat within them gets the "
                 "first answer and changes nothing (default 2592000, 30 days)")
      ->type_name("SECONDS");
  long long playerDocuments = 100, playerBytes = 4 << 20;
  cli.add_option(
         "--max-player-documents", playerDocuments,
         "Documents one player may keep, all collections together (default 100; 0: no bound)")
      ->type_name("N");
  cli.add_option("--max-player-bytes", playerBytes,
                 "Bytes of stored JSON one player's documents may take together (default 4194304; "
                 "0: no bound)")
      ->type_name("BYTES");
  std::string webDir = RINGSHOT_SOURCE_DIR "/build-web/game";
  cli.add_option("--web-dir", webDir,
                 "The game's web build (make web), served at / for browsers (default: the source "
                 "tree's build-web/game)")
      ->type_name("DIR");
  cli.add_option("--threads", threads,
                 "Threads reading and writing connections (default: one per CPU the server may "
                 "run on)")
      ->type_name("N");
  // Their defaults depend on --threads and on the open-file limit, so they are worked out after
  // parsing.
  std::optional<std::size_t> workersOption, maxConnectionsOption;
  std::size_t maxQueued = 1024, bodyMemoryMiB = 64;
  cli.add_option("--workers", workersOption,
                 "Threads that take the requests' store calls while the store is slow to answer "
                 "(default: twice --threads, 4 to 128)")
      ->type_name("N");
  cli.add_option("--max-queued-requests", maxQueued,
                 "Requests that may wait for a worker while the store is slow; past it the server "
                 "answers 503 with Retry-After at once (default 1024)")
      ->type_name("N");
  cli.add_option("--max-connections", maxConnectionsOption,
                 "Client connections open at once; past it a new one is answered 503 and closed "
                 "(default: 10000, or less to stay under the open-file limit)")
      ->type_name("N");
  cli.add_option(
         "--max-body-memory", bodyMemoryMiB,
         "MiB of request bodies still arriving that all connections may hold together; past "
         "it 503 with Retry-After (default 64)")
      ->type_name("MIB");
  bool verifyRuns = true;
  // One flag with two spellings: the name behind the exclamation mark sets the same variable to
  // false.
  cli.add_flag(
      "--verify-runs,!--no-verify-runs", verifyRuns,
      "Store Trophies and FastShot only with the run that made them, once it is played again "
      "and reproduces them on a seed this server issued (default on; --no-verify-runs stores "
      "what clients post)");
  long long maxRunSeconds = 30 * 60, runCpuMs = 3000;
  std::size_t maxQueuedRuns = 64;
  cli.add_option("--max-run-seconds", maxRunSeconds,
                 "With --verify-runs: the longest run checked, in seconds of play (default 1800)")
      ->type_name("SECONDS");
  cli.add_option(
         "--run-cpu-per-minute", runCpuMs,
         "With --verify-runs: CPU milliseconds one player's runs may take each minute; past it "
         "429 with Retry-After (default 3000)")
      ->type_name("MS");
  cli.add_option(
         "--max-queued-runs", maxQueuedRuns,
         "With --verify-runs: runs that may wait to be checked; past it 503 with Retry-After "
         "(default 64)")
      ->type_name("N");
  std::string migrateFrom, migrateTo;
  // The two options marked as required are asked for only when `migrate` is on the command line; a
  // plain start does not need them.
  auto* migrate = cli.add_subcommand(
      "migrate",
      "Copy a world from its SQLite file onto PostgreSQL, verify the counts and exit; "
      "safe to run again");
  migrate->add_option("--from", migrateFrom, "The world to copy: sqlite:PATH (a world.db)")
      ->required()
      ->type_name("URL");
  migrate->add_option("--to", migrateTo, "The PostgreSQL world: postgresql://...")
      ->required()
      ->type_name("URL");
  // CLI11 reports through exceptions. Those for help and version derive from ParseError, so they
  // must be caught before it; otherwise --help would end as a usage error.
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    // Once the subcommand has been recognised, the message points to its own help rather than the
    // server's.
    if (migrate->parsed()) {
      std::cerr << "ringshot-server migrate: " << e.what()
                << "\nRun 'ringshot-server migrate --help' for its options.\n";
      return kUsage;
    }
    return Usage(e.what());
  }

  // Taken before the server's options are checked and before a data folder is made, as the move
  // needs neither.
  if (*migrate) return RunMigrate(migrateFrom, migrateTo);

  auto endpoint = ParseListen(listen);
  if (!endpoint)
    return Usage("--listen takes ADDR:PORT (like 127.0.0.1:8470), not '" + listen + "'");
  // True when exactly one of the two was given.
  if (tlsCert.has_value() != tlsKey.has_value())
    return Usage("--tls-cert and --tls-key go together: give both, or neither for plain HTTP");
  if (idleSeconds < 1) return Usage("--session-idle-timeout must be at least 1 second");
  if (maxAgeSeconds < 1) return Usage("--session-max-age must be at least 1 second");
  if (onceOnlySeconds < 1) return Usage("--idempotency-keep must be at least 1 second");
  // Refused while still signed: the cast to std::size_t further down would turn -1 into an
  // enormous bound.
  if (playerDocuments < 0) return Usage("--max-player-documents must be 0 or more");
  if (playerBytes < 0) return Usage("--max-player-bytes must be 0 or more");
  for (const auto& host : avatarHosts) {
    if (std::string why; !services::CheckPictureHost(host, &why)) return Usage(why);
  }
  if (threads < 1 || threads > 1024) return Usage("--threads must be 1 to 1024");
  // Four threads give 8 workers, one gives the floor of 4 and 100 give the ceiling of 128. The
  // range of `threads` is checked first, so the doubling cannot overflow.
  const std::size_t workers = workersOption.value_or(std::clamp<std::size_t>(2 * threads, 4, 128));
  if (workers < 1 || workers > 1024) return Usage("--workers must be 1 to 1024");
  if (maxQueued < 1 || maxQueued > 1000000)
    return Usage("--max-queued-requests must be 1 to 1000000");
  if (bodyMemoryMiB < 1 || bodyMemoryMiB > 65536)
    return Usage("--max-body-memory must be 1 to 65536 (MiB)");
  // The limit is raised before the connections are counted, since their room depends on what was
  // obtained.
  const std::size_t fileLimit = OpenFileLimit();
  // A limit of 1024 leaves 1024 - 256 = 768. Up to 272 the room is 16, which also keeps the
  // unsigned subtraction from wrapping when the limit is below 256.
  const std::size_t connectionRoom =
      fileLimit > kReservedFiles + 16 ? fileLimit - kReservedFiles : 16;
  // The default gives way to the room, so 768 in a process limited to 1024 files. A number asked
  // for is not lowered but refused below when it is too large.
  const std::size_t maxConnections =
      maxConnectionsOption.value_or(std::min<std::size_t>(10000, connectionRoom));
  if (maxConnections < 1) return Usage("--max-connections must be at least 1");
  if (maxConnections > connectionRoom) {
    return Usage("--max-connections " + std::to_string(maxConnections) +
                 " is more than the open-file limit (" + std::to_string(fileLimit) +
                 ") leaves room for; at most " + std::to_string(connectionRoom));
  }
  // Only a file named on the command line has to exist here; the default one is not tested.
  if (seedOption && !std::filesystem::is_regular_file(*seedOption)) {
    return Usage("--seed: cannot read " + *seedOption);
  }

  std::string error;
  // May create the folder, so it comes after the checks above: an option they refuse leaves no new
  // folder behind.
  auto dataDir = DataDirectory(dataDirOption, &error);
  if (!dataDir) return Usage(error);

  HttpSettings http;
  http.threads = threads;
  http.workers = workers;
  http.queueLimit = maxQueued;
  http.maxConnections = maxConnections;
  // MiB to bytes: 64 becomes 67108864. The range check above holds the result to 2^36.
  http.bodyMemory = bodyMemoryMiB << 20;
  WorldSettings ws;
  ws.storeUrl = storeOption.value_or("sqlite:" + (*dataDir / "world.db").string());
  ws.seedFile =
      seedOption ? std::filesystem::path(*seedOption) : platform::ShareDir::File("cloud-seed.json");
  ws.seedRequired = seedOption.has_value();
  ws.sessionIdleTimeout = std::chrono::seconds(idleSeconds);
  ws.sessionMaxAge = std::chrono::seconds(maxAgeSeconds);
  // Follows the thread count up to 16: 4 threads give 4, 32 give 16.
  ws.connections = std::min<std::size_t>(threads, 16);
  if (!CheckStoreUrl(ws.storeUrl, &error)) return Usage(error);
  if (identityOption && pg::IsPostgresUrl(ws.storeUrl)) {
    return Usage(
        "--identity-file is for SQLite worlds: a PostgreSQL world keeps its social accounts in the "
        "database (move a file's accounts there with `ringshot-server migrate --from sqlite:FILE --to URL`)");
  }
  if (identityOption) ws.identityFile = std::filesystem::path(*identityOption);
  ws.oldIdentityFile = *dataDir / "identity.db";

  // A SQLite world has one server: a second on the same files would serve a view of its own.
  // Its data folder is locked, and the store's folder when the store lives elsewhere; the
  // kernel lets go when the process ends, however it ends. (PostgreSQL instances share a world.)
  std::vector<std::unique_ptr<platform::DataDirLock>> locks;
  // Doubles as the test for a SQLite world: for a PostgreSQL address there is no path, and no
  // folder is locked.
  if (auto sqlitePath = SqlitePathOf(ws.storeUrl, &error)) {
    std::error_code ec;
    // Made absolute before the parent is taken, because a bare "world.db" has an empty parent
    // path, which names no folder.
    std::filesystem::path storeDir = std::filesystem::absolute(*sqlitePath, ec).parent_path();
    std::vector<std::filesystem::path> folders{*dataDir};
    // Compares the folders themselves, not their spelling, so one reached through a symbolic link
    // is not locked twice. If they cannot be compared the answer is false, and both are listed.
    if (!std::filesystem::equivalent(storeDir, *dataDir, ec)) folders.push_back(storeDir);
    for (const auto& folder : folders) {
      // Tells a folder held by another server from one that cannot be locked for a different
      // reason; only the first gets the advice to stop that server.
      bool busy = false;
      auto lock = platform::DataDirLock::Acquire(folder, &error, &busy);
      if (!lock) {
        std::cerr << "ringshot-server: "
                  << (busy ? "another ringshot-server is using " + folder.string() +
                                 "; stop it first or pass another --data-dir"
                           : error)
                  << "\n";
        return kFailed;
      }
      // Held until RunServer returns: `locks` is declared before the router settings, the server
      // and the world, so it is destroyed after them. A failure at the second folder also releases
      // the first.
      locks.push_back(std::move(lock));
    }
  }
  // SqlitePathOf may have left a reason for an address that is not SQLite, which is no failure
  // here.
  error.clear();

  if (maxRunSeconds < 1 || maxRunSeconds > 3600)
    return Usage("--max-run-seconds must be 1 to 3600");
  if (runCpuMs < 1) return Usage("--run-cpu-per-minute must be at least 1");
  if (maxQueuedRuns < 1 || maxQueuedRuns > 100000)
    return Usage("--max-queued-runs must be 1 to 100000");
  RouterSettings rs;
  if (verifyRuns) {
    // The size of a run file's text has no option, so it keeps the default of 1048576 bytes.
    RunVerifierSettings runs;
    runs.maxRunSeconds = static_cast<std::uint64_t>(maxRunSeconds);
    runs.cpuPerPlayerPerMinute = std::chrono::milliseconds(runCpuMs);
    runs.queueLimit = maxQueuedRuns;
    // Half the connection threads, within 1 to 16: one thread gives 1, 8 give 4 and 64 give 16.
    runs.threads = std::clamp<std::size_t>(threads / 2, 1, 16);
    // Stays in the data folder even when --store names a place elsewhere.
    runs.storeFile = (*dataDir / "runs.db").string();
    rs.runs = RunVerifier::Open(runs, &error);
    if (!rs.runs) {
      std::cerr << "ringshot-server: " << error << "\n";
      return kFailed;
    }
  }
  // `seedFile` was set above whether or not --seed was given, so there is a path to take the
  // folder from.
  rs.staticRoots = {*dataDir, ws.seedFile->parent_path(), platform::ShareDir::Locate()};
  rs.playerDocuments = static_cast<std::size_t>(playerDocuments);
  rs.playerDocumentBytes = static_cast<std::size_t>(playerBytes);
  rs.avatarHosts = avatarHosts;
  rs.onceOnlyKeep = std::chrono::seconds(onceOnlySeconds);
  rs.webRoot = webDir;

  // Bound first, so the pictures' addresses name the port actually served.
  HttpServer server(http);
  // Done before Listen, so a certificate that cannot be used ends the start before the port is
  // opened.
  if (tlsCert && !server.UseTls(*tlsCert, *tlsKey, &error)) {
    std::cerr << "ringshot-server: " << error << "\n";
    return kFailed;
  }
  if (!server.Listen(endpoint->host, endpoint->port, &error)) {
    std::cerr << "ringshot-server: " << error << "\n";
    return kFailed;
  }
  const std::string origin = std::string(server.Tls() ? "https://" : "http://") +
                             Reachable(endpoint->host) + ":" + std::to_string(server.Port());
  ws.pictureBaseUrl = origin + backend::paths::kAvatarPictures;
  // The world and the router get the same address, so what one writes into a picture link the
  // other can recognise.
  rs.pictureBaseUrl = ws.pictureBaseUrl;
  auto world = World::Open(ws, &error);
  if (!world) {
    std::cerr << "ringshot-server: " << error << "\n";
    return kFailed;
  }
  {
    Router router(*world, rs);
    if (server.Tls())
      std::cerr << "ringshot-server: HTTPS with the certificate " << *tlsCert << "\n";
    // std::endl flushes, so a program that started the server through a pipe can read the chosen
    // port at once.
    std::cout << "listening on " << Reachable(endpoint->host) << ":" << server.Port() << std::endl;
    // Blocks until the server stops. Requests still in flight are reported, but the exit code
    // stays 0.
    bool drained = server.Run(router);
    if (!drained) std::cerr << "ringshot-server: stopped with requests still in flight\n";
    // The engines close first (the statistic writer stores what it holds and answers into the
    // stopped server), while the router its answers pass through still stands.
    if (rs.runs) rs.runs->WaitIdle();  // the runs being checked store into the world
    world.reset();
  }
  std::cerr << "ringshot-server: stopped\n";
  return kOk;
}

}  // namespace ringshot::server
