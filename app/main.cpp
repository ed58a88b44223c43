// ringshot: the game window, the headless runner, and the operator's commands.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/game_host.h"
#include "app/headless_runner.h"
#include "app/replay.h"
#include "app/services_cli.h"
#include "backend/picture_address.h"
#include "engine/log.h"
#include "engine/sdl/sdl_backend.h"
#include "platform/data_dir.h"
#include "platform/data_dir_lock.h"
#include "services/remote_server_session.h"

#ifndef RINGSHOT_VERSION
// Stands in when the build defines no version, so --version still has something to print.
#define RINGSHOT_VERSION "unknown"
#endif

namespace {

// Exit status for arguments the game cannot use, also given when the script file cannot be opened.
constexpr int kUsage = 2;

bool IsServicesCommand(const char* arg) {
  return std::strcmp(arg, "store") == 0 || std::strcmp(arg, "backend") == 0;
}

// What the command line fills in before the checks. dataDir is optional so that a missing
// --data-dir (use the default) can be told from an empty one, which is refused.
struct Parsed {
  ringshot::app::GameOptions options;
  std::string script = "-";
  bool dev = false;
  bool autoplay = false;
  std::optional<std::string> dataDir;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace ringshot;
  // The operator's commands parse their own arguments, exactly as given.
  if (argc > 1 && IsServicesCommand(argv[1])) return RunServicesCli(argc - 1, argv + 1);

  // `ringshot replay verify FILE`: re-simulates a recorded run without drawing.
  if (argc > 1 && std::strcmp(argv[1], "replay") == 0) {
    bool help =
        argc == 3 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0);
    // Help that was asked for goes to standard output with status 0; the same text after a misuse,
    // such as verify without a file, goes to standard error with status 2.
    if (help || argc < 4 || std::strcmp(argv[2], "verify") != 0) {
      (help ? std::cout : std::cerr)
          << "Usage: ringshot replay verify FILE...\n"
             "Re-simulates each recorded run FILE (a runs/*.run file of the data directory) on the play field\n"
             "alone, without screens or drawing, and says whether it reproduces its recorded outcome. Exit\n"
             "status: 0 every one does, 1 one does not, 2 one is no run this game can play (damaged, cut\n"
             "short, foreign or other game data).\n";
      return help ? 0 : kUsage;
    }
    return app::VerifyRunFiles(std::vector<std::string>(argv + 3, argv + argc), std::cout,
                               std::cerr);
  }

  Parsed p;
  // Kept as text so the check further down can quote exactly what was typed.
  std::string seedText;
  std::string replayFile;
  CLI::App cli{
      "A portrait one-touch arcade game: opens the game window, or runs it headless "
      "from a script.",
      "ringshot"};
  cli.set_version_flag("--version", std::string("ringshot ") + RINGSHOT_VERSION,
                       "Print the version and exit");
  cli.add_flag("--headless", p.options.headless,
               "Run without a window or sound at exactly 1/30 s per frame, driven by a script; "
               "without --data-dir it plays on a fresh temporary data directory");
  cli.add_flag("--local-ads", p.options.localAds,
               "Headless: serve the local ad network of setup.json's \"adNetwork\" (a headless run "
               "otherwise has no ads, and the window always has them)");
  cli.add_option("--seed", seedText, "Seed of the run's random numbers (a whole number >= 0)")
      ->type_name("N");
  cli.add_option("--data-dir", p.dataDir,
                 "Per-user files (preferences, stores, device id); default "
                 "$XDG_DATA_HOME/ringshot, else ~/.local/share/ringshot")
      ->type_name("DIR");
  cli.add_option("--server", p.options.server,
                 "Play on the game server at URL (shared leaderboards and accounts), e.g. "
                 "http://127.0.0.1:8470; default: setup.json's \"server\", else no server")
      ->type_name("URL");
  cli.add_option("--avatar-host", p.options.avatarHosts,
                 "With a server: a host (HOST or HOST:PORT) whose pictures the board may show "
                 "besides the server's own, as its operator lists them; repeat for more")
      ->type_name("HOST");
  cli.add_option("--script", p.script,
                 "Headless script, one command per line; - (the default) reads standard input")
      ->type_name("FILE|-");
  cli.add_option(
         "--replay", replayFile,
         "Play back the recorded run FILE (runs/ in the data directory keeps the last 50 and "
         "the best) in the window, or with --headless without one, and print how it ended; "
         "exit 0 when it ends as recorded, 1 when not, 2 when the file is no usable run")
      ->type_name("FILE");
  cli.add_flag("--dev", p.dev, "Switch on the development log (also RINGSHOT_DEV=1)");
  cli.add_flag("--autoplay", p.autoplay,
               "Window: the built-in bot plays, starting endless runs from the menu by itself "
               "(a demo; headless scripts have their own autoplay command)");
  cli.footer(
      "Run 'ringshot store --help' or 'ringshot backend --help' for the operator's commands.");
  // Listed here for --help; their arguments go to the operator's command line untouched.
  std::vector<CLI::App*> services;
  services.push_back(
      cli.add_subcommand("store", "Read and write the documents of the game's store"));
  services.push_back(cli.add_subcommand("backend", "List the backend's players and leaderboards"));
  services.push_back(
      cli.add_subcommand("replay",
                         "'replay verify FILE...': re-simulate recorded runs and say "
                         "whether it reproduces (exit 0 yes, 1 no, 2 unusable file)"));
  // prefix_command makes CLI11 leave everything after the word unparsed, and clearing the help
  // flag keeps it from answering --help in place of the operator's command.
  for (CLI::App* sub : services) sub->prefix_command()->set_help_flag();
  cli.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("ringshot: ") + e.what() + "\nRun 'ringshot --help' for the options.\n";
  });

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit prints the help, the version or the error, and returns 0 for the first two. CLI11's
    // various error codes are folded into the one usage status.
    int status = cli.exit(e);
    return status == 0 ? 0 : kUsage;
  }
  for (CLI::App* sub : services) {
    if (!sub->parsed()) continue;
    // Game options came first (`ringshot --data-dir D store ...`): the operator's command gets
    // argv from its own name on, exactly as typed (CLI11 would drop a `--`), with the data
    // directory handed on.
    for (const char* gameOnly : {"--headless", "--seed", "--script", "--local-ads", "--server",
                                 "--avatar-host", "--autoplay"}) {
      // Options that shape a game are refused here rather than silently ignored.
      if (cli.count(gameOnly)) {
        std::cerr << "ringshot: " << gameOnly << " does not apply to '" << sub->get_name() << "'\n";
        return kUsage;
      }
    }
    for (int i = 1; i < argc; ++i) {
      // The command's name may also be an option's value. In `--data-dir store store get`, the
      // first store follows an option that takes a value and is skipped; the second is the
      // command. Flags expect no items, so a word after one can still match.
      const CLI::Option* before = i > 1 ? cli.get_option_no_throw(argv[i - 1]) : nullptr;
      if (sub->get_name() != argv[i] || (before && before->get_items_expected_max() > 0)) continue;
      std::vector<std::string> args{argv[i]};
      args.insert(args.end(), argv + i + 1, argv + argc);
      if (sub->get_name() == "replay") {
        // args[0] is replay and args[1] must be verify, so at least one file makes three words.
        // This path serves a replay command that has options in front of it, which the early check
        // on argv[1] does not see.
        if (args.size() < 3 || args[1] != "verify") {
          std::cerr << "Usage: ringshot replay verify FILE...\n";
          return kUsage;
        }
        return app::VerifyRunFiles(std::vector<std::string>(args.begin() + 2, args.end()),
                                   std::cout, std::cerr);
      }
      // The data directory belongs to the operator's leaf command (`store get ...`), so it goes
      // after the command words, and before a `--` that ends the options.
      if (p.dataDir) {
        // `--data-dir D store get -- K` becomes `store get --data-dir D -- K`. Without a `--`,
        // find returns the end and the option is appended.
        auto end = std::find(args.begin(), args.end(), std::string("--"));
        args.insert(end, {"--data-dir", *p.dataDir});
      }
      // The pointers reach into the strings of args, so args must not change or go away before
      // RunServicesCli returns. The closing null follows the convention of argv and is not part of
      // the count passed on.
      std::vector<char*> subArgv;
      for (std::string& a : args) subArgv.push_back(a.data());
      subArgv.push_back(nullptr);
      return RunServicesCli(static_cast<int>(args.size()), subArgv.data());
    }
  }

  if (cli.count("--seed")) {
    char* end = nullptr;
    unsigned long long seed = std::strtoull(seedText.c_str(), &end, 10);
    // An empty text needs its own test, because strtoull then stops at the terminating zero as it
    // does after a good number. A leading minus is refused because strtoull accepts it and wraps
    // the value round; anything left after the digits, as in 12x, is refused through end.
    if (seedText.empty() || *end != '\0' || seedText[0] == '-') {
      std::cerr << "ringshot: --seed must be a whole number, not '" << seedText << "'\n";
      return kUsage;
    }
    p.options.seed = seed;
  }
  if (cli.count("--server")) {
    std::string why;
    auto base = services::ServerSession::ParseBaseUrl(p.options.server, &why);
    if (!base) {
      std::cerr << "ringshot: --server: " << why << "\n";
      return kUsage;
    }
    // From here on the options hold the address as ParseBaseUrl returned it, not as typed.
    p.options.server = *base;
  }
  for (const auto& host : p.options.avatarHosts) {
    if (std::string why; !services::CheckPictureHost(host, &why)) {
      std::cerr << "ringshot: " << why << "\n";
      return kUsage;
    }
  }
  if (p.autoplay && p.options.headless) {
    std::cerr << "ringshot: --autoplay is for the window; a headless script has the autoplay "
                 "command\n";
    return kUsage;
  }
  // GameOptions reads an empty directory as the default one, so an unset shell variable in
  // --data-dir "$D" would otherwise open the player's own files.
  if (p.dataDir && p.dataDir->empty()) {
    std::cerr << "ringshot: --data-dir needs a directory\n";
    return kUsage;
  }
  // Goes by whether the option was given, not by its value, so an explicit `--script -` is refused
  // for the window too.
  if (cli.count("--script") && !p.options.headless) {
    std::cerr << "ringshot: --script applies to --headless runs only (the window plays by hand)\n";
    return kUsage;
  }
  const char* devEnv = std::getenv("RINGSHOT_DEV");
  // Set before a replay or a game starts, so the choice already holds while either is being set
  // up. Of the variable's values only exactly 1 switches the log on.
  engine::Log::SetDevelopment(p.dev || (devEnv && std::string(devEnv) == "1"));

  // A replay is finished within this block: it takes no lock on a data directory and never reaches
  // the host built below.
  if (cli.count("--replay")) {
    for (const char* other : {"--script", "--seed", "--server", "--local-ads", "--data-dir"})
      if (cli.count(other)) {
        std::cerr << "ringshot: " << other
                  << " does not apply to --replay (a replay plays on a fresh game)\n";
        return kUsage;
      }
    if (!p.options.headless) {
      std::string why;
      if (!engine::sdl::DisplayAvailable(&why)) {
        std::cerr << "ringshot: no display available (" << why
                  << "); add --headless to replay without a window\n";
        return 1;
      }
    }
    return app::ReplayRunFile(replayFile, p.options.headless, std::cout, std::cerr);
  }

  // Asked before the directory is locked or the game is built, so a machine without a display gets
  // this message and nothing has been started.
  if (!p.options.headless) {
    std::string why;
    if (!engine::sdl::DisplayAvailable(&why)) {
      std::cerr << "ringshot: no display available (" << why
                << "); run with --headless to play without a window\n";
      return 1;
    }
  }

  // A headless run plays on its own scratch directory unless told otherwise, so automation
  // never touches the player's save; the window game and a named directory are locked, one
  // game to a directory.
  std::unique_ptr<platform::TempDataDir> scratch;
  // Declared ahead of the host, as scratch is, so both outlive it: locals are destroyed in reverse
  // order, and the game is gone before its lock or its directory is released.
  std::unique_ptr<platform::DataDirLock> lock;
  if (p.options.headless && !p.dataDir) {
    std::string error;
    scratch = platform::TempDataDir::Create(&error);
    if (!scratch) {
      std::cerr << "ringshot: " << error << "; pass --data-dir DIR\n";
      return 1;
    }
    p.options.dataDir = scratch->Path().string();
  } else {
    // Without --data-dir the option stays empty, which the game takes as the default directory.
    if (p.dataDir) p.options.dataDir = *p.dataDir;
    std::string error;
    if (auto dir = platform::DataDir::Ensure(p.dataDir, &error)) {
      bool busy = false;
      lock = platform::DataDirLock::Acquire(*dir, &error, &busy);
      // A directory held by another game ends the program; a lock that fails for another reason is
      // only logged and play goes on. busy tells the two apart, so it must be tested before the
      // missing lock.
      if (busy) {
        std::cerr << "ringshot: " << error
                  << "; close that game first or pass another --data-dir\n";
        return 1;
      }
      if (!lock)
        engine::Log::Error("ringshot: " + error + "; playing without the data directory lock");
    }
    // Without a directory the game itself reports it and keeps nothing.
  }

  // Declared outside the block because RunScript reads from it until the game ends.
  std::ifstream scriptFile;
  if (p.options.headless && p.script != "-") {
    scriptFile.open(p.script);
    // Opening the script before the host exists lets a wrong path fail without starting a game.
    if (!scriptFile) {
      std::cerr << "ringshot: cannot open script '" << p.script << "'\n";
      return kUsage;
    }
  }

  // The window draws each run's seed afresh unless --seed fixes them.
  p.options.randomRunSeeds = !p.options.headless && !cli.count("--seed");
  // The constructor takes the options as they stand, so every adjustment to them has to come
  // before this line.
  app::GameHost host(p.options);
  int status = 0;
  if (p.options.headless) {
    status = app::RunScript(host, p.script == "-" ? std::cin : scriptFile, std::cout, std::cerr);
  } else {
    // A refusal is not fatal: the window still opens and can be played by hand. The second
    // argument lets the bot leave the menu for a new run, which a script would do with its own
    // commands.
    if (p.autoplay && !host.SetAutoplay(true, true))
      std::cerr << "ringshot: --autoplay is not available in this game\n";
    // RunWindow is given the world and not the host, so the per-tick hook is passed separately.
    // The lambda holds a reference to host, which lives until main returns.
    status = engine::sdl::RunWindow(host.world(), engine::sdl::WindowOptions{},
                                    [&host] { host.BeforeTick(); });
  }
  // Runs after the window and after a script, even one that failed, so what must be saved is
  // written before the status is returned. The earlier returns need no such call, as no host
  // exists yet.
  host.Shutdown();
  return status;
}
