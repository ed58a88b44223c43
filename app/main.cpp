// ringshot: the game window, the headless runner, and the operator's commands.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "app/game_host.h"
#include "app/headless_runner.h"
#include "app/services_cli.h"
#include "engine/log.h"
#include "engine/sdl/sdl_backend.h"

namespace {

void Usage(std::ostream& out) {
  out << "usage: ringshot [--data-dir DIR] [--seed N] [--dev]\n"
         "       ringshot --headless [--seed N] [--data-dir DIR] [--script FILE|-]\n"
         "       ringshot store get|set|merge|update|delete COLLECTION ID [JSON] [--data-dir DIR]\n"
         "       ringshot store seed FILE [--data-dir DIR]\n"
         "       ringshot backend players|leaderboard NAME [--max N] [--data-dir DIR]\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ringshot;
  if (argc > 1 && (std::strcmp(argv[1], "store") == 0 || std::strcmp(argv[1], "backend") == 0))
    return RunServicesCli(argc - 1, argv + 1);
  app::GameOptions options;
  std::string script = "-";
  bool dev = std::getenv("RINGSHOT_DEV") && std::string(std::getenv("RINGSHOT_DEV")) == "1";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* flag) -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "ringshot: " << flag << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--headless") {
      options.headless = true;
    } else if (a == "--seed") {
      std::string v = value("--seed");
      char* end = nullptr;
      unsigned long long seed = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || v[0] == '-') {
        std::cerr << "ringshot: --seed must be a whole number, not '" << v << "'\n";
        return 2;
      }
      options.seed = seed;
    } else if (a == "--data-dir") {
      options.dataDir = value("--data-dir");
    } else if (a == "--script") {
      script = value("--script");
    } else if (a == "--dev") {
      dev = true;
    } else if (a == "--help" || a == "-h") {
      Usage(std::cout);
      return 0;
    } else {
      std::cerr << "ringshot: unknown argument '" << a << "'\n";
      Usage(std::cerr);
      return 2;
    }
  }
  engine::Log::SetDevelopment(dev);

  if (!options.headless) {
    std::string why;
    if (!engine::sdl::DisplayAvailable(&why)) {
      std::cerr << "ringshot: no display available (" << why
                << "); run with --headless to play without a window\n";
      return 1;
    }
  }

  app::GameHost host(options);
  int status = 0;
  if (options.headless) {
    if (script == "-") {
      status = app::RunScript(host, std::cin, std::cout, std::cerr);
    } else {
      std::ifstream in(script);
      if (!in) {
        std::cerr << "ringshot: cannot open script '" << script << "'\n";
        return 2;
      }
      status = app::RunScript(host, in, std::cout, std::cerr);
    }
  } else {
    status = engine::sdl::RunWindow(host.world(), engine::sdl::WindowOptions{},
                                    [&host] { host.BeforeTick(); });
  }
  host.Shutdown();
  return status;
}
