// The operator's command line over the files the game keeps in its data directory:
//   store.sqlite    the embedded document store (collections of JSON documents)
//   backend.sqlite  the embedded game backend (accounts, sign-in methods, statistics)
// The data directory is `--data-dir DIR`, else $XDG_DATA_HOME/ringshot, else
// ~/.local/share/ringshot, exactly as the game resolves it.
//
// Output: `store get` prints the document's fields as one JSON object and nothing else;
// `store list`, `backend players`, `backend leaderboard` and `backend rank` print one JSON
// object per line.
// Device ids are sign-in secrets and are never printed, only counted. The backend commands only
// read: they open the file read-only, so they work beside a running game and on a read-only file.
//
// `--` ends the options, so an id that begins with "--" can still be named.
#include "app/services_cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/account_rules.h"
#include "backend/seed_file.h"
#include "backend/sqlite/sqlite_backend_engine.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "backend/value_json.h"
#include "platform/data_dir.h"

namespace ringshot {
namespace {
using services::FieldMap;

constexpr const char* kStoreFile = "store.sqlite";
constexpr const char* kBackendFile = "backend.sqlite";
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A command line of the wrong shape: the help is where to look.
int Usage(const std::string& message) {
  std::cerr << "ringshot: " << message << "\n(--help lists the commands and their options)\n";
  return kUsage;
}

// Well-formed, but what it names or carries is refused (bad JSON, a bad seed file, an unknown
// statistic): nothing was written, and the help would not say more.
int BadData(const std::string& message) {
  std::cerr << "ringshot: " << message << "\n";
  return kUsage;
}

int Failure(const std::string& message) {
  std::cerr << "ringshot: " << message << "\n";
  return kFailed;
}

std::string Dump(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Args {
  std::vector<std::string> positional;  // the operation, then its arguments
  std::optional<std::string> dataDir;
  std::optional<int> max;
  std::optional<int> start;
};

// The data directory, created when `create`; nothing (with a message printed) on failure. A
// command that only reads needs the directory to be there: naming one that is not is a mistake
// the operator hears of, not an empty answer.
std::optional<std::filesystem::path> DataDirectory(const Args& args, bool create) {
  std::string error;
  std::optional<std::filesystem::path> dir;
  if (create) {
    dir = platform::DataDir::Ensure(args.dataDir, &error);
  } else {
    auto located = platform::DataDir::Locate(args.dataDir, &error);
    std::error_code ec;
    if (!located.empty() && !std::filesystem::is_directory(located, ec)) {
      error = "no data directory at " + located.string() +
              (args.dataDir ? "" : " (name one with --data-dir)");
    } else if (!located.empty()) {
      dir = located;
    }
  }
  if (!dir) Failure(error);
  return dir;
}

int StoreSeed(const Args& args) {
  if (args.positional.size() != 2) return Usage("store seed takes one FILE");
  const std::string& file = args.positional[1];
  std::string error;
  auto writes = services::ReadSeedFile(file, &error);
  if (!writes) return BadData(error);
  auto dir = DataDirectory(args, true);
  if (!dir) return kFailed;
  backend::SqliteDocumentEngine store((*dir / kStoreFile).string(), 1);
  if (!store.Ok()) return Failure(store.OpenError());
  auto outcome = store.WriteAll(*writes);
  if (!outcome.Ok()) return Failure(outcome.error);
  std::cerr << "seeded " << writes->size() << " document(s) into " << (*dir / kStoreFile).string()
            << "\n";
  return kOk;
}

// One line per document: {"collection": ..., "id": ...}, in collection and id order.
int StoreList(const Args& args) {
  if (args.positional.size() > 2) return Usage("store list takes at most one COLLECTION");
  std::optional<std::string> collection;
  if (args.positional.size() == 2) collection = args.positional[1];
  auto dir = DataDirectory(args, false);
  if (!dir) return kFailed;
  const auto path = *dir / kStoreFile;
  if (!std::filesystem::exists(path)) return kOk;  // no store yet: no documents
  backend::SqliteDocumentEngine store(path.string(), 1);
  if (!store.Ok()) return Failure(store.OpenError());
  auto listed = store.ListIds(collection);
  if (!listed.Ok()) return Failure(listed.error);
  for (const auto& [c, id] : listed.ids) std::cout << Dump({{"collection", c}, {"id", id}}) << "\n";
  return kOk;
}

int Store(const Args& args) {
  if (args.positional.empty()) return Usage("store needs an operation");
  const std::string& op = args.positional[0];
  if (op == "seed") return StoreSeed(args);
  if (op == "list") return StoreList(args);

  const bool takesJson = op == "set" || op == "merge" || op == "update";
  const bool plain = op == "get" || op == "delete";
  if (!takesJson && !plain) return Usage("unknown store operation \"" + op + "\"");
  const std::size_t expected = takesJson ? 4 : 3;
  if (args.positional.size() != expected) {
    return Usage("store " + op +
                 (takesJson ? " takes COLLECTION ID JSON" : " takes COLLECTION ID"));
  }
  const std::string& collection = args.positional[1];
  const std::string& id = args.positional[2];
  if (auto bad = services::CheckDocumentPath(collection, id); !bad.empty()) return BadData(bad);

  FieldMap fields;
  if (takesJson) {
    std::string why;
    auto parsed = services::FieldMapFromJsonText(args.positional[3], &why);
    if (!parsed) return BadData("JSON: " + why);
    fields = std::move(*parsed);
  }

  auto dir = DataDirectory(args, op != "get");
  if (!dir) return kFailed;
  const auto path = *dir / kStoreFile;
  if (op == "get" && !std::filesystem::exists(path)) {
    return Failure("no document " + collection + "/" + id + " (no store at " + path.string() + ")");
  }
  backend::SqliteDocumentEngine store(path.string(), 1);
  if (!store.Ok()) return Failure(store.OpenError());

  if (op == "get") {
    auto read = store.Read(collection, id);
    if (!read.Ok()) return Failure(read.error);
    if (!read.fields) return Failure("no document " + collection + "/" + id);
    std::cout << Dump(services::ToJson(*read.fields)) << "\n";
    return kOk;
  }
  backend::DocumentOutcome outcome;
  if (op == "delete") {
    // Deleting nothing is "found nothing", as for get.
    auto read = store.Read(collection, id);
    if (!read.Ok()) return Failure(read.error);
    if (!read.fields) return Failure("no document " + collection + "/" + id);
    outcome = store.Delete(collection, id);
  } else {
    auto mode = op == "set"     ? services::WriteMode::Set
                : op == "merge" ? services::WriteMode::MergeAll
                                : services::WriteMode::Update;
    outcome = store.Write(collection, id, fields, mode);
  }
  if (!outcome.Ok()) return Failure(outcome.error);
  return kOk;
}

nlohmann::json OptionalJson(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

int Backend(const Args& args) {
  const std::string& op = args.positional.at(0);
  services::LeaderboardRequest request;
  if (op == "leaderboard" || op == "rank") {
    request.statisticName = args.positional.at(1);
    request.maxResultsCount = args.max.value_or(100);
    request.startPosition = args.start.value_or(0);
    if (auto bad = services::AccountRules::CheckStatisticName(request.statisticName);
        !bad.empty()) {
      return BadData(bad);
    }
  }

  auto dir = DataDirectory(args, false);
  if (!dir) return kFailed;
  const auto path = *dir / kBackendFile;
  if (!std::filesystem::exists(path)) {
    // No backend yet: no players, empty boards, nobody ranked.
    return op == "rank" ? Failure("no player " + args.positional.at(2) + " (no backend at " +
                                  path.string() + ")")
                        : kOk;
  }
  services::BackendConfig config;
  config.readOnly = true;
  config.connections = 1;
  services::SqliteBackendEngine backend(path.string(), config);
  if (!backend.Ok()) return Failure(backend.OpenError());

  if (op == "players") {
    for (const auto& p : backend.ListPlayers()) {
      nlohmann::json line = {{"playerId", p.playerId},
                             {"displayName", OptionalJson(p.displayName)},
                             {"avatarUrl", OptionalJson(p.avatarUrl)},
                             {"facebookId", OptionalJson(p.facebookId)},
                             {"devices", p.devices},
                             {"statistics", p.statistics}};
      std::cout << Dump(line) << "\n";
    }
    return kOk;
  }
  if (op == "rank") {
    const std::string& player = args.positional.at(2);
    auto rank = backend.PlayerRank(request.statisticName, player);
    if (!rank.Ok()) {
      if (rank.error.code == services::BackendErrorCode::InvalidStatistic) {
        return BadData(rank.error.Report());
      }
      if (rank.error.code == services::BackendErrorCode::NotRanked) {
        bool known = false;
        for (const auto& p : backend.ListPlayers()) known = known || p.playerId == player;
        if (!known) return Failure("no player " + player);
        return Failure(player + " has no " + request.statisticName +
                       " score yet, so no place on its board");
      }
      return Failure(rank.error.Report());
    }
    // "position" counts from 0, as the backend does; "rank" is the place players see (1 first).
    nlohmann::json line = {{"position", rank.result->position},
                           {"rank", rank.result->position + 1},
                           {"playerId", rank.result->playerId},
                           {"value", rank.result->statValue}};
    std::cout << Dump(line) << "\n";
    return kOk;
  }
  auto board = backend.Leaderboard(request);
  if (!board.Ok()) {
    return board.error.code == services::BackendErrorCode::InvalidStatistic
               ? BadData(board.error.Report())
               : Failure(board.error.Report());
  }
  for (const auto& row : board.result->leaderboard) {
    nlohmann::json line = {{"position", row.position},
                           {"rank", row.position + 1},
                           {"playerId", row.playerId},
                           {"displayName", OptionalJson(row.displayName)},
                           {"value", row.statValue}};
    std::cout << Dump(line) << "\n";
  }
  return kOk;
}

// One leaf command: its positionals in order and the data directory option.
CLI::App* Leaf(CLI::App& parent, const char* name, const char* description, Args& args,
               std::vector<std::pair<const char*, const char*>> positionals) {
  auto* leaf = parent.add_subcommand(name, description);
  leaf->callback([&args, name] { args.positional.insert(args.positional.begin(), name); });
  for (const auto& [label, help] : positionals) {
    leaf->add_option_function<std::string>(
            label, [&args](const std::string& v) { args.positional.push_back(v); }, help)
        ->required();
  }
  leaf->add_option("--data-dir", args.dataDir,
                   "the game's data directory (default: $XDG_DATA_HOME/ringshot, else "
                   "~/.local/share/ringshot)");
  return leaf;
}

void DescribeStore(CLI::App& app, Args& args) {
  app.description("Read and write the documents of the embedded document store (store.sqlite).");
  Leaf(app, "get", "print a document's fields as one JSON object", args,
       {{"COLLECTION", "the collection, e.g. PlayerId"}, {"ID", "the document id"}});
  Leaf(app, "delete", "delete a document (exit 1 when there is none)", args,
       {{"COLLECTION", "the collection"}, {"ID", "the document id"}});
  const char* json = "the fields as one JSON object";
  Leaf(app, "set", "replace a document with the given fields", args,
       {{"COLLECTION", "the collection"}, {"ID", "the document id"}, {"JSON", json}});
  Leaf(app, "merge", "merge the fields into a document, creating it when absent", args,
       {{"COLLECTION", "the collection"}, {"ID", "the document id"}, {"JSON", json}});
  Leaf(app, "update", "merge the fields into an existing document (exit 1 when absent)", args,
       {{"COLLECTION", "the collection"}, {"ID", "the document id"}, {"JSON", json}});
  Leaf(app, "seed", "write every document of a seed file, all or none", args,
       {{"FILE", "JSON of the form {\"COLLECTION\": {\"ID\": {fields}}}"}});
  auto* list =
      Leaf(app, "list", "print the id of every document, one JSON object per line", args, {});
  list->add_option_function<std::string>(
      "COLLECTION", [&args](const std::string& v) { args.positional.push_back(v); },
      "only this collection's documents");
}

void DescribeBackend(CLI::App& app, Args& args) {
  app.description("Look into the embedded game backend (backend.sqlite); read only.");
  Leaf(app, "players", "list every player, one JSON object per line", args, {});
  auto* board = Leaf(app, "leaderboard",
                     "print a statistic's board in rank order (\"rank\" is the place players see, "
                     "from 1; \"position\" the backend's, from 0)",
                     args, {{"NAME", "the statistic, e.g. Trophies or FastShot"}});
  board->add_option("--max", args.max, "rows to print, 0 to 100 (default 100)")
      ->check(CLI::Range(0, 100));
  board->add_option("--start", args.start, "the first position to print, from 0 (default 0)")
      ->check(CLI::Range(0, 999999999));
  Leaf(app, "rank", "print a player's position on a statistic's board", args,
       {{"NAME", "the statistic"}, {"PLAYER", "the player id"}});
}
}  // namespace

int RunServicesCli(int argc, char** argv) {
  if (argc < 1 || !argv || !argv[0]) return Usage("missing subcommand");
  const std::string command = argv[0];
  if (command != "store" && command != "backend") {
    return Usage("unknown subcommand \"" + command + "\"");
  }
  Args args;
  CLI::App app;
  app.name("ringshot " + command);
  app.require_subcommand(1);
  if (command == "store") {
    DescribeStore(app, args);
  } else {
    DescribeBackend(app, args);
  }
  // A word where the operation belongs that names none: say which, and which there are.
  std::string known;
  bool named = false;
  for (const CLI::App* sub : std::as_const(app).get_subcommands({})) {
    known += (known.empty() ? "" : ", ") + sub->get_name();
    named = named || (argc > 1 && argv[1] && sub->get_name() == argv[1]);
  }
  if (argc > 1 && argv[1] && argv[1][0] != '-' && !named) {
    return Usage("unknown " + command + " operation \"" + std::string(argv[1]) + "\" (" + command +
                 " operations: " + known + ")");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kOk;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kOk;
  } catch (const CLI::ParseError& e) {
    return Usage(e.what());
  }
  if (args.dataDir && args.dataDir->empty()) return Usage("--data-dir needs a directory");
  return command == "store" ? Store(args) : Backend(args);
}

}  // namespace ringshot
