// The operator's command line over the files the game keeps in its data directory:
//   store.sqlite    the embedded document store (collections of JSON documents)
//   backend.sqlite  the embedded game backend (accounts, sign-in methods, statistics)
// The data directory is `--data-dir DIR`, else $XDG_DATA_HOME/ringshot, else
// ~/.local/share/ringshot, exactly as the game resolves it.
//
// Output: `store get` prints the document's fields as one JSON object and nothing else;
// `backend players` and `backend leaderboard` print one JSON object per line. Device ids are
// sign-in secrets and are never printed, only counted.
#include "app/services_cli.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_dir.h"
#include "services/account_rules.h"
#include "services/sqlite_backend_engine.h"
#include "services/sqlite_document_engine.h"
#include "services/value_json.h"

namespace ringshot {
namespace {
using services::FieldMap;

constexpr const char* kStoreFile = "store.sqlite";
constexpr const char* kBackendFile = "backend.sqlite";
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage:\n"
    "  ringshot store get|delete COLLECTION ID [--data-dir DIR]\n"
    "  ringshot store set|merge|update COLLECTION ID JSON [--data-dir DIR]\n"
    "  ringshot store seed FILE [--data-dir DIR]\n"
    "  ringshot backend players [--data-dir DIR]\n"
    "  ringshot backend leaderboard NAME [--max N] [--start N] [--data-dir DIR]\n";

int Usage(const std::string& message) {
  std::cerr << "ringshot: " << message << "\n" << kUsageText;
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
  std::vector<std::string> positional;
  std::optional<std::string> dataDir;
  std::optional<std::string> max;
  std::optional<std::string> start;
  std::string error;
};

Args Parse(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto takeValue = [&](std::optional<std::string>& into) {
      if (i + 1 >= argc) {
        args.error = std::string(arg) + " needs a value";
        return;
      }
      into = argv[++i];
    };
    if (arg == "--data-dir") {
      takeValue(args.dataDir);
      if (args.dataDir && args.dataDir->empty()) args.error = "--data-dir needs a directory";
    } else if (arg == "--max") {
      takeValue(args.max);
    } else if (arg == "--start") {
      takeValue(args.start);
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      args.error = "unknown option " + std::string(arg);
    } else {
      args.positional.emplace_back(arg);
    }
    if (!args.error.empty()) break;
  }
  return args;
}

std::optional<int> ParseCount(const std::string& text, int lo, int hi) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int n = std::stoi(text);
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

// The data directory, created when `create`; nothing (with a message printed) on failure.
std::optional<std::filesystem::path> DataDirectory(const Args& args, bool create) {
  std::string error;
  std::optional<std::filesystem::path> dir;
  if (create) {
    dir = platform::DataDir::Ensure(args.dataDir, &error);
  } else {
    auto located = platform::DataDir::Locate(args.dataDir, &error);
    if (!located.empty()) dir = located;
  }
  if (!dir) Failure(error);
  return dir;
}

int StoreSeed(const Args& args) {
  if (args.positional.size() != 2) return Usage("store seed takes one FILE");
  const std::string& file = args.positional[1];
  std::ifstream in(file, std::ios::binary);
  if (!in) return Usage("cannot read " + file);
  std::stringstream text;
  text << in.rdbuf();
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) return Usage(file + " is not valid JSON");
  if (!json.is_object()) {
    return Usage(file + " must be an object: {\"COLLECTION\": {\"ID\": {fields}}}");
  }
  std::vector<services::DocumentWriteRequest> writes;
  for (const auto& [collection, documents] : json.items()) {
    if (!documents.is_object()) return Usage(file + ": collection \"" + collection + "\" must be an object");
    for (const auto& [id, fieldsJson] : documents.items()) {
      if (auto bad = services::CheckDocumentPath(collection, id); !bad.empty()) {
        return Usage(file + ": " + bad);
      }
      std::string why;
      auto fields = services::FieldMapFromJson(fieldsJson, &why);
      if (!fields) return Usage(file + ": " + collection + "/" + id + ": " + why);
      writes.push_back({collection, id, std::move(*fields), services::WriteMode::Set});
    }
  }
  auto dir = DataDirectory(args, true);
  if (!dir) return kFailed;
  services::SqliteDocumentEngine store((*dir / kStoreFile).string(), 1);
  if (!store.Ok()) return Failure(store.OpenError());
  auto outcome = store.WriteAll(writes);
  if (!outcome.Ok()) return Failure(outcome.error);
  std::cerr << "seeded " << writes.size() << " document(s) into " << (*dir / kStoreFile).string()
            << "\n";
  return kOk;
}

int Store(const Args& args) {
  if (args.positional.empty()) return Usage("store needs an operation");
  const std::string& op = args.positional[0];
  if (args.max || args.start) return Usage("--max and --start belong to backend leaderboard");
  if (op == "seed") return StoreSeed(args);

  const bool takesJson = op == "set" || op == "merge" || op == "update";
  const bool plain = op == "get" || op == "delete";
  if (!takesJson && !plain) return Usage("unknown store operation \"" + op + "\"");
  const std::size_t expected = takesJson ? 4 : 3;
  if (args.positional.size() != expected) {
    return Usage("store " + op + (takesJson ? " takes COLLECTION ID JSON" : " takes COLLECTION ID"));
  }
  const std::string& collection = args.positional[1];
  const std::string& id = args.positional[2];
  if (auto bad = services::CheckDocumentPath(collection, id); !bad.empty()) return Usage(bad);

  FieldMap fields;
  if (takesJson) {
    std::string why;
    auto parsed = services::FieldMapFromJsonText(args.positional[3], &why);
    if (!parsed) return Usage("JSON: " + why);
    fields = std::move(*parsed);
  }

  auto dir = DataDirectory(args, op != "get");
  if (!dir) return kFailed;
  const auto path = *dir / kStoreFile;
  if (op == "get" && !std::filesystem::exists(path)) {
    return Failure("no document " + collection + "/" + id + " (no store at " + path.string() + ")");
  }
  services::SqliteDocumentEngine store(path.string(), 1);
  if (!store.Ok()) return Failure(store.OpenError());

  if (op == "get") {
    auto read = store.Read(collection, id);
    if (!read.Ok()) return Failure(read.error);
    if (!read.fields) return Failure("no document " + collection + "/" + id);
    std::cout << Dump(services::ToJson(*read.fields)) << "\n";
    return kOk;
  }
  services::DocumentOutcome outcome;
  if (op == "delete") {
    outcome = store.Delete(collection, id);
  } else {
    auto mode = op == "set" ? services::WriteMode::Set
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
  if (args.positional.empty()) return Usage("backend needs an operation");
  const std::string& op = args.positional[0];
  services::LeaderboardRequest request;
  if (op == "players") {
    if (args.positional.size() != 1) return Usage("backend players takes no arguments");
    if (args.max || args.start) return Usage("--max and --start belong to backend leaderboard");
  } else if (op == "leaderboard") {
    if (args.positional.size() != 2) return Usage("backend leaderboard takes NAME");
    request.statisticName = args.positional[1];
    request.maxResultsCount = 100;
    if (args.max) {
      auto n = ParseCount(*args.max, 0, 100);
      if (!n) return Usage("--max must be a whole number from 0 to 100");
      request.maxResultsCount = *n;
    }
    if (args.start) {
      auto n = ParseCount(*args.start, 0, 999999999);
      if (!n) return Usage("--start must be a whole number from 0");
      request.startPosition = *n;
    }
    if (auto bad = services::AccountRules::CheckStatisticName(request.statisticName); !bad.empty()) {
      return Usage(bad);
    }
  } else {
    return Usage("unknown backend operation \"" + op + "\"");
  }

  auto dir = DataDirectory(args, false);
  if (!dir) return kFailed;
  const auto path = *dir / kBackendFile;
  if (!std::filesystem::exists(path)) return kOk;  // no backend yet: no players, empty boards
  services::SqliteBackendEngine backend(path.string());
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
  auto board = backend.Leaderboard(request);
  if (!board.Ok()) return Failure(board.error.Report());
  for (const auto& row : board.result->leaderboard) {
    nlohmann::json line = {{"position", row.position},
                           {"playerId", row.playerId},
                           {"displayName", OptionalJson(row.displayName)},
                           {"value", row.statValue}};
    std::cout << Dump(line) << "\n";
  }
  return kOk;
}
}  // namespace

int RunServicesCli(int argc, char** argv) {
  if (argc < 1 || !argv || !argv[0]) return Usage("missing subcommand");
  std::string_view command = argv[0];
  Args args = Parse(argc, argv);
  if (!args.error.empty()) return Usage(args.error);
  if (command == "store") return Store(args);
  if (command == "backend") return Backend(args);
  return Usage("unknown subcommand \"" + std::string(command) + "\"");
}

}  // namespace ringshot
