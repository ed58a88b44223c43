#pragma once
// The operator's command line over the game's cloud data:
//   ringshot store get|set|merge|update|delete COLLECTION ID [JSON] [--data-dir DIR]
//   ringshot store seed FILE [--data-dir DIR]
//   ringshot store list [COLLECTION] [--data-dir DIR]
//   ringshot backend players [--data-dir DIR]
//   ringshot backend leaderboard NAME [--max N] [--start N] [--data-dir DIR]
//   ringshot backend rank NAME PLAYER [--data-dir DIR]
// `--help` works at every level; `--` ends the options (ids that begin with "--").

namespace ringshot {

// argv[0] is the subcommand ("store" or "backend"). Returns the exit status: 0 done, 1 the
// operation failed or found nothing, 2 bad arguments or JSON (nothing written).
int RunServicesCli(int argc, char** argv);

}  // namespace ringshot
