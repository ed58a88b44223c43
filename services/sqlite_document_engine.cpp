/*
 * Stores documents as JSON text in one SQLite table, keyed by collection and id. Reads borrow a
 * pooled connection, while writes go through EnsureSchema, the writer's lease and, for Write and
 * WriteAll, a transaction around WriteOne. Errors travel as text in the outcome, where an empty
 * string means success. A document that is absent is not an error for a read, and neither is a
 * table or file that has not been created yet.
 */
#include "services/sqlite_document_engine.h"

#include <filesystem>

#include "services/value_json.h"

namespace ringshot::services {
namespace {
// The key pair is the table's own order, so a lookup needs no second index and a listing by
// collection and id follows it.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    "  collection TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  fields TEXT NOT NULL,"
    "  PRIMARY KEY (collection, id)"
    ") WITHOUT ROWID;";

constexpr const char* kSelect = "SELECT fields FROM documents WHERE collection = ?1 AND id = ?2";
// "excluded" names the row that failed to insert, so an existing document has its fields replaced
// in place.
constexpr const char* kUpsert =
    "INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields";
constexpr const char* kDelete = "DELETE FROM documents WHERE collection = ?1 AND id = ?2";
// Tells a store with no table yet apart from one that cannot be read.
constexpr const char* kHasTable =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'documents'";

std::string Where(const std::string& collection, const std::string& id) {
  return collection + "/" + id;
}

// Resets a cached statement when the work with it is done, which also ends its read of the
// file so the WAL can be checkpointed past it.
struct ResetAfter {
  SqliteDb::Statement& statement;
  // Runs on every way out of the scope, early error returns included. The cached statement
  // outlives this guard because the connection owns it.
  ~ResetAfter() { statement.Reset(); }
};

std::size_t ConnectionsFor(const std::string& path, std::size_t connections) {
  // Each connection to ":memory:" would open its own empty database, so that path gets one
  // whatever was asked. For a file, 0 becomes 1 and 4 stays 4.
  return path == ":memory:" ? 1 : (connections == 0 ? 1 : connections);
}

SqlitePoolOptions PoolOptions(const DocumentEngineSettings& settings) {
  SqlitePoolOptions options;
  options.readOnlyReaders = true;
  options.busyTimeoutMs = settings.busyTimeoutMs;
  return options;
}
}  // namespace

SqliteDocumentEngine::SqliteDocumentEngine(std::string path, std::size_t connections)
    : SqliteDocumentEngine(
          std::move(path),
          DocumentEngineSettings{connections, {}, SqliteDb::kDefaultBusyTimeoutMs}) {}

// The connection count reads `path` before the pool moves it away. This holds because
// m_connections is declared ahead of m_pool, and members are built in that order.
SqliteDocumentEngine::SqliteDocumentEngine(std::string path, const DocumentEngineSettings& settings)
    : m_connections(ConnectionsFor(path, settings.connections)),
      m_limits(settings.limits),
      m_readLimits(settings.limits.ForReading()),
      m_pool(std::move(path), m_connections, kSchema, PoolOptions(settings)) {}

std::string SqliteDocumentEngine::Unusable(const SqliteDb& db) const {
  if (db.Ok()) return {};
  return "cannot open " + m_pool.Path() + ": " + db.OpenError();
}

// Has three results: an error, fields, or neither when the document is absent. WriteOne calls it
// on its own connection, so a merge reads inside the transaction that will write.
DocumentReadOutcome SqliteDocumentEngine::ReadRow(SqliteDb& db, const std::string& collection,
                                                  const std::string& id) {
  DocumentReadOutcome out;
  auto& select = db.Cached(kSelect);
  if (!select.Ok()) {
    // A store no write has reached yet has no table, and so no documents.
    std::string why = db.LastError();
    // The first message was saved above because preparing this probe replaces the connection's
    // last error.
    SqliteDb::Statement hasTable(db, kHasTable);
    // No row and no failure means the table is not there, which reads as an absent document.
    // Otherwise the table exists or the probe failed too, and the saved error is reported.
    if (!hasTable.Step() && !hasTable.Failed()) return out;
    out.error = "read failed: " + why;
    return out;
  }
  ResetAfter reset{select};
  select.Bind(1, collection).Bind(2, id);
  if (select.Step()) {
    std::string why;
    auto fields = FieldMapFromJsonText(select.TextView(0), &why, m_readLimits);
    if (!fields) {
      // Text that does not parse is reported as an error, not as an absent document, so a merge
      // cannot take it for empty and overwrite it.
      out.error = "document " + Where(collection, id) + " is damaged: " + why;
      return out;
    }
    out.fields = std::move(*fields);
  } else if (select.Failed()) {
    out.error = "read failed: " + db.LastError();
  }
  return out;
}

DocumentReadOutcome SqliteDocumentEngine::Read(const std::string& collection,
                                               const std::string& id) {
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad, std::nullopt};
  if (!Ok()) return {OpenError(), std::nullopt};
  auto db = m_pool.Acquire();
  if (!db->Ok()) {
    // No file yet in a directory that is there: nothing has been stored.
    std::error_code ec;
    auto dir = std::filesystem::path(m_pool.Path()).parent_path();
    // A bare name such as "store.db" has an empty parent, meaning the current directory. Once the
    // schema has been made ready, a missing file is no longer an empty store but a lost one, and
    // is reported below.
    if (db->MissingFile() && !m_pool.SchemaReady() &&
        (dir.empty() || std::filesystem::is_directory(dir, ec))) {
      return {};
    }
    if (db->MissingFile()) return {"the store file " + m_pool.Path() + " is gone", std::nullopt};
    return {Unusable(*db), std::nullopt};
  }
  return ReadRow(*db, collection, id);
}

DocumentIdsOutcome SqliteDocumentEngine::ListIds(const std::optional<std::string>& collection) {
  DocumentIdsOutcome out;
  if (!Ok()) return {OpenError(), {}};
  auto db = m_pool.Acquire();
  if (!db->Ok()) {
    if (db->MissingFile() && !m_pool.SchemaReady()) return out;  // nothing stored yet
    return {Unusable(*db), {}};
  }
  // This statement and the next are locals declared after the lease, so they are finalized before
  // the connection goes back to the pool.
  SqliteDb::Statement hasTable(*db, kHasTable);
  if (!hasTable.Step()) {
    if (hasTable.Failed()) out.error = "read failed: " + db->LastError();
    return out;
  }
  SqliteDb::Statement list(*db, collection
                                    ? "SELECT collection, id FROM documents WHERE collection = ?1 "
                                      "ORDER BY collection, id"
                                    : "SELECT collection, id FROM documents ORDER BY collection, id");
  if (collection) list.Bind(1, *collection);
  while (list.Step()) out.ids.emplace_back(list.Text(0), list.Text(1));
  // Ids gathered before the failure are dropped, so a caller never takes a partial list for a
  // whole one.
  if (list.Failed()) return {"read failed: " + db->LastError(), {}};
  return out;
}

// Must run inside a write transaction, as both callers arrange: for the other modes than Set it
// reads the row, changes it in memory and writes it back whole.
DocumentOutcome SqliteDocumentEngine::WriteOne(SqliteDb& db, const std::string& collection,
                                               const std::string& id, const FieldMap& fields,
                                               WriteMode mode) {
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad};
  if (auto bad = CheckDocumentShape(fields, m_limits); !bad.empty()) {
    return {"cannot write " + Where(collection, id) + ": " + bad};
  }
  FieldMap merged;
  // Points at the caller's fields for Set, which avoids a copy, and at `merged` for the other
  // modes.
  const FieldMap* result = &fields;
  if (mode != WriteMode::Set) {
    auto current = ReadRow(db, collection, id);
    if (!current.Ok()) return {current.error};
    if (mode == WriteMode::Update) {
      if (!current.fields) return {"no document to update: " + Where(collection, id)};
      merged = std::move(*current.fields);
      // Replaces whole top-level fields: stored {a:1, b:2} updated with {b:3} gives {a:1, b:3}.
      // Update needs an existing document, while the other branch starts from an empty one.
      for (const auto& [name, value] : fields) merged.insert_or_assign(name, value);
    } else {
      if (current.fields) merged = std::move(*current.fields);
      MergeInto(merged, fields);
    }
    result = &merged;
    // Checked again because two field maps can each be within the limits and exceed them once
    // combined.
    if (auto bad = CheckDocumentShape(merged, m_limits); !bad.empty()) {
      return {"cannot write " + Where(collection, id) + ": the document would hold " + bad};
    }
  }
  const std::string text = ToJsonText(*result);
  // The limit applies to the JSON text as stored, so it can be tested only after serializing.
  if (text.size() > m_limits.maxBytes) {
    return {"cannot write " + Where(collection, id) + ": the document would take " +
            std::to_string(text.size()) + " bytes, more than the limit of " +
            std::to_string(m_limits.maxBytes)};
  }
  auto& upsert = db.Cached(kUpsert);
  ResetAfter reset{upsert};
  upsert.Bind(1, collection).Bind(2, id).Bind(3, text);
  if (!upsert.Run()) return {"write failed: " + db.LastError()};
  return {};
}

// Runs `body` with the write lock held and commits only if it succeeds. The transaction is
// declared after the lease, so a rollback happens before the connection is returned.
template <class Body>
DocumentOutcome SqliteDocumentEngine::InWriteTransaction(Body&& body) {
  if (!Ok()) return {OpenError()};
  if (auto why = m_pool.EnsureSchema(); !why.empty()) return {why};
  auto db = m_pool.AcquireWriter();
  if (auto why = Unusable(*db); !why.empty()) return {why};
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return {"cannot start a write: " + db->LastError()};
  auto outcome = body(*db);
  if (!outcome.Ok()) return outcome;  // the transaction rolls back: nothing is written
  if (!tx.Commit()) return {"commit failed: " + db->LastError()};
  return {};
}

DocumentOutcome SqliteDocumentEngine::Write(const std::string& collection, const std::string& id,
                                            const FieldMap& fields, WriteMode mode) {
  return InWriteTransaction(
      [&](SqliteDb& db) { return WriteOne(db, collection, id, fields, mode); });
}

DocumentOutcome SqliteDocumentEngine::WriteAll(const std::vector<DocumentWriteRequest>& writes) {
  return InWriteTransaction([&](SqliteDb& db) {
    for (const auto& w : writes) {
      // Later entries see earlier ones, since they share a connection and transaction: a Set
      // followed by an Update of the same id works in one batch. An empty list commits nothing and
      // succeeds.
      auto outcome = WriteOne(db, w.collection, w.id, w.fields, w.mode);
      if (!outcome.Ok()) return outcome;
    }
    return DocumentOutcome{};
  });
}

DocumentOutcome SqliteDocumentEngine::Delete(const std::string& collection, const std::string& id) {
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad};
  if (!Ok()) return {OpenError()};
  if (auto why = m_pool.EnsureSchema(); !why.empty()) return {why};
  auto db = m_pool.AcquireWriter();
  if (auto why = Unusable(*db); !why.empty()) return {why};
  auto& del = db->Cached(kDelete);
  ResetAfter reset{del};
  // A single statement is its own transaction, so none is opened here. Deleting an absent document
  // matches no row and still succeeds.
  del.Bind(1, collection).Bind(2, id);
  if (!del.Run()) return {"delete failed: " + db->LastError()};
  if (db->FileMoved()) return {"delete failed: " + db->LastError()};
  return {};
}

}  // namespace ringshot::services
