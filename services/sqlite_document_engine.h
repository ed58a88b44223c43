#pragma once
// The embedded document store's storage: one SQLite file in WAL mode, one row per document with
// its fields as JSON text. Every call is synchronous and safe from any thread; one document's
// write (including a merge's read-modify-write) is one transaction. The async store and the
// operator's command line both sit on this.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "services/document_store.h"
#include "services/sqlite_pool.h"
#include "services/value.h"

namespace ringshot::services {

struct DocumentOutcome {
  std::string error;  // empty on success
  bool Ok() const { return error.empty(); }
};

struct DocumentReadOutcome {
  std::string error;
  std::optional<FieldMap> fields;  // nothing when the document is absent
  bool Ok() const { return error.empty(); }
};

struct DocumentWriteRequest {
  std::string collection;
  std::string id;
  FieldMap fields;
  WriteMode mode = WriteMode::Set;
};

class SqliteDocumentEngine {
 public:
  // `path` is a file or ":memory:". `connections` bounds parallel readers and writers.
  explicit SqliteDocumentEngine(std::string path, std::size_t connections = 4);

  bool Ok() const { return m_pool.Ok(); }
  const std::string& OpenError() const { return m_pool.OpenError(); }
  std::size_t MaxConnections() const { return m_connections; }

  DocumentReadOutcome Read(const std::string& collection, const std::string& id);
  DocumentOutcome Write(const std::string& collection, const std::string& id,
                        const FieldMap& fields, WriteMode mode);
  DocumentOutcome Delete(const std::string& collection, const std::string& id);
  // All writes or none, in one transaction (the operator's seed file).
  DocumentOutcome WriteAll(const std::vector<DocumentWriteRequest>& writes);

 private:
  DocumentOutcome WriteInTransaction(SqliteDb& db, const DocumentWriteRequest& write);

  std::size_t m_connections;
  SqlitePool m_pool;
};

}  // namespace ringshot::services
