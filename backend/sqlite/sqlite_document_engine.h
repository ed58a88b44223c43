#pragma once
// The embedded document store's storage: one SQLite file in WAL mode, one row per document with
// its fields as JSON text. Every call is synchronous and safe from any thread; one document's
// write (including a merge's read-modify-write) is one transaction. The async store and the
// operator's command line both sit on this.
//
// Reads go through read-only connections: they never create the file, write a schema or wait
// for a writer, and a store that no write has reached yet (a missing or empty file) simply
// holds no documents. The file and its schema are made by the first write; a write that finds
// the file locked past the busy timeout fails alone, and the next one tries again.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/core_document_engine.h"
#include "backend/document_engine.h"
#include "backend/document_limits.h"
#include "backend/document_types.h"
#include "backend/sqlite/sqlite_pool.h"
#include "backend/value.h"
#include "backend/value_json.h"

namespace ringshot::backend {

struct DocumentIdsOutcome {
  std::string error;
  std::vector<std::pair<std::string, std::string>> ids;  // (collection, id)
  bool Ok() const { return error.empty(); }
};

struct DocumentEngineSettings {
  std::size_t connections = 4;  // parallel readers
  DocumentLimits limits;
  int busyTimeoutMs = SqliteDb::kDefaultBusyTimeoutMs;
};

class SqliteDocumentStore;

// The rules of CoreDocumentEngine over a store that keeps its rows in the file.
class SqliteDocumentEngine : public CoreDocumentEngine {
 public:
  // `path` is a file or ":memory:". `connections` bounds parallel readers.
  explicit SqliteDocumentEngine(std::string path, std::size_t connections = 4);
  SqliteDocumentEngine(std::string path, const DocumentEngineSettings& settings);

  // Every document's collection and id in that order, or only those of one collection (the
  // operator's `store list`).
  DocumentIdsOutcome ListIds(const std::optional<std::string>& collection);

 private:
  SqliteDocumentEngine(std::unique_ptr<SqliteDocumentStore> store,
                       const DocumentEngineSettings& settings);

  SqliteDocumentStore& m_files;  // the core's store
};

}  // namespace ringshot::backend
