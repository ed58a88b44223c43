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
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

class SqliteDocumentEngine : public DocumentEngine {
 public:
  // `path` is a file or ":memory:". `connections` bounds parallel readers.
  explicit SqliteDocumentEngine(std::string path, std::size_t connections = 4);
  SqliteDocumentEngine(std::string path, const DocumentEngineSettings& settings);

  bool Ok() const override { return m_pool.Ok(); }
  const std::string& OpenError() const override { return m_pool.OpenError(); }
  std::size_t MaxConnections() const override { return m_connections; }
  const DocumentLimits& Limits() const override { return m_limits; }

  DocumentReadOutcome Read(const std::string& collection, const std::string& id) override;
  DocumentOutcome Write(const std::string& collection, const std::string& id,
                        const FieldMap& fields, WriteMode mode) override;
  DocumentOutcome WriteOwned(const std::string& collection, const std::string& id,
                             const FieldMap& fields, WriteMode mode,
                             const OwnerQuota& quota) override;
  DocumentOutcome Delete(const std::string& collection, const std::string& id) override;
  // All writes or none, in one transaction (the operator's seed file).
  DocumentOutcome WriteAll(const std::vector<DocumentWriteRequest>& writes) override;
  // Every document's collection and id in that order, or only those of one collection (the
  // operator's `store list`).
  DocumentIdsOutcome ListIds(const std::optional<std::string>& collection);

 private:
  // Runs `body(db)` in one write transaction, committing when it succeeds.
  template <class Body>
  DocumentOutcome InWriteTransaction(Body&& body);
  DocumentOutcome WriteOne(SqliteDb& db, const std::string& collection, const std::string& id,
                           const FieldMap& fields, WriteMode mode,
                           const OwnerQuota* quota = nullptr);
  // The refusal when writing `bytes` as this document would take the owner past the quota.
  std::optional<DocumentOutcome> CheckQuota(SqliteDb& db, const std::string& collection,
                                            const std::string& id, std::size_t bytes,
                                            const OwnerQuota& quota);
  DocumentReadOutcome ReadRow(SqliteDb& db, const std::string& collection, const std::string& id);
  // Why a connection cannot be used; empty when it can.
  std::string Unusable(const SqliteDb& db) const;

  std::size_t m_connections;
  DocumentLimits m_limits;
  DocumentLimits m_readLimits;
  SqlitePool m_pool;
};

}  // namespace ringshot::backend
