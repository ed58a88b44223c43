#include "backend/sqlite/sqlite_document_engine.h"

#include <filesystem>

#include "backend/value_json.h"

namespace ringshot::backend {
namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    "  collection TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  fields TEXT NOT NULL,"
    "  PRIMARY KEY (collection, id)"
    ") WITHOUT ROWID;"
    // The size of each document written for an owner, so an owner's total is one index range.
    "CREATE TABLE IF NOT EXISTS document_owners ("
    "  collection TEXT NOT NULL, id TEXT NOT NULL, owner TEXT NOT NULL, bytes INTEGER NOT NULL,"
    "  PRIMARY KEY (collection, id)"
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS document_owners_by_owner ON document_owners(owner, bytes);";

constexpr const char* kSelect = "SELECT fields FROM documents WHERE collection = ?1 AND id = ?2";
constexpr const char* kUpsert =
    "INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields";
constexpr const char* kDelete = "DELETE FROM documents WHERE collection = ?1 AND id = ?2";
constexpr const char* kOwnerUsage =
    "SELECT count(*), coalesce(sum(bytes), 0) FROM document_owners "
    "WHERE owner = ?1 AND NOT (collection = ?2 AND id = ?3)";
constexpr const char* kOwnerUpsert =
    "INSERT INTO document_owners (collection, id, owner, bytes) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (collection, id) DO UPDATE SET owner = excluded.owner, bytes = excluded.bytes";
constexpr const char* kOwnerDelete =
    "DELETE FROM document_owners WHERE collection = ?1 AND id = ?2";
constexpr const char* kStoredBytes =
    "SELECT length(CAST(fields AS BLOB)) FROM documents WHERE collection = ?1 AND id = ?2";
constexpr const char* kHasTable =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'documents'";

std::string Where(const std::string& collection, const std::string& id) {
  return collection + "/" + id;
}

// Resets a cached statement when the work with it is done, which also ends its read of the
// file so the WAL can be checkpointed past it.
struct ResetAfter {
  SqliteDb::Statement& statement;
  ~ResetAfter() { statement.Reset(); }
};

std::size_t ConnectionsFor(const std::string& path, std::size_t connections) {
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
    : SqliteDocumentEngine(std::move(path),
                           DocumentEngineSettings{connections,
                                                  {},
                                                  SqliteDb::kDefaultBusyTimeoutMs}) {}

SqliteDocumentEngine::SqliteDocumentEngine(std::string path, const DocumentEngineSettings& settings)
    : m_connections(ConnectionsFor(path, settings.connections)),
      m_limits(settings.limits),
      m_readLimits(settings.limits.ForReading()),
      m_pool(std::move(path), m_connections, kSchema, PoolOptions(settings)) {}

std::string SqliteDocumentEngine::Unusable(const SqliteDb& db) const {
  if (db.Ok()) return {};
  return "cannot open " + m_pool.Path() + ": " + db.OpenError();
}

DocumentReadOutcome SqliteDocumentEngine::ReadRow(SqliteDb& db, const std::string& collection,
                                                  const std::string& id) {
  DocumentReadOutcome out;
  auto& select = db.Cached(kSelect);
  if (!select.Ok()) {
    // A store no write has reached yet has no table, and so no documents.
    std::string why = db.LastError();
    SqliteDb::Statement hasTable(db, kHasTable);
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
  SqliteDb::Statement hasTable(*db, kHasTable);
  if (!hasTable.Step()) {
    if (hasTable.Failed()) out.error = "read failed: " + db->LastError();
    return out;
  }
  SqliteDb::Statement list(*db,
                           collection
                               ? "SELECT collection, id FROM documents WHERE collection = ?1 "
                                 "ORDER BY collection, id"
                               : "SELECT collection, id FROM documents ORDER BY collection, id");
  if (collection) list.Bind(1, *collection);
  while (list.Step()) out.ids.emplace_back(list.Text(0), list.Text(1));
  if (list.Failed()) return {"read failed: " + db->LastError(), {}};
  return out;
}

DocumentOutcome SqliteDocumentEngine::WriteOne(SqliteDb& db, const std::string& collection,
                                               const std::string& id, const FieldMap& fields,
                                               WriteMode mode, const OwnerQuota* quota) {
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad};
  if (auto bad = CheckDocumentShape(fields, m_limits); !bad.empty()) {
    return {"cannot write " + Where(collection, id) + ": " + bad};
  }
  FieldMap merged;
  const FieldMap* result = &fields;
  if (mode != WriteMode::Set) {
    auto current = ReadRow(db, collection, id);
    if (!current.Ok()) return {current.error};
    if (mode == WriteMode::Update) {
      if (!current.fields) return {"no document to update: " + Where(collection, id)};
      merged = std::move(*current.fields);
      for (const auto& [name, value] : fields) merged.insert_or_assign(name, value);
    } else {
      if (current.fields) merged = std::move(*current.fields);
      MergeInto(merged, fields);
    }
    result = &merged;
    if (auto bad = CheckDocumentShape(merged, m_limits); !bad.empty()) {
      return {"cannot write " + Where(collection, id) + ": the document would hold " + bad};
    }
  }
  const std::string text = ToJsonText(*result);
  if (text.size() > m_limits.maxBytes) {
    return {"cannot write " + Where(collection, id) + ": the document would take " +
            std::to_string(text.size()) + " bytes, more than the limit of " +
            std::to_string(m_limits.maxBytes)};
  }
  if (quota) {
    if (auto refused = CheckQuota(db, collection, id, text.size(), *quota)) return *refused;
  }
  auto& upsert = db.Cached(kUpsert);
  ResetAfter reset{upsert};
  upsert.Bind(1, collection).Bind(2, id).Bind(3, text);
  if (!upsert.Run()) return {"write failed: " + db.LastError()};
  if (quota) {
    auto& owned = db.Cached(kOwnerUpsert);
    ResetAfter resetOwned{owned};
    owned.Bind(1, collection)
        .Bind(2, id)
        .Bind(3, quota->owner)
        .Bind(4, static_cast<std::int64_t>(text.size()));
    if (!owned.Run()) return {"write failed: " + db.LastError()};
  }
  return {};
}

std::optional<DocumentOutcome> SqliteDocumentEngine::CheckQuota(SqliteDb& db,
                                                                const std::string& collection,
                                                                const std::string& id,
                                                                std::size_t bytes,
                                                                const OwnerQuota& quota) {
  auto& usage = db.Cached(kOwnerUsage);
  ResetAfter resetUsage{usage};
  usage.Bind(1, quota.owner).Bind(2, collection).Bind(3, id);
  if (!usage.Step()) return DocumentOutcome{"write failed: " + db.LastError()};
  const auto others = static_cast<std::size_t>(usage.Int(0));
  const auto otherBytes = static_cast<std::size_t>(usage.Int(1));
  auto& stored = db.Cached(kStoredBytes);
  ResetAfter resetStored{stored};
  stored.Bind(1, collection).Bind(2, id);
  std::optional<std::size_t> before;
  if (stored.Step())
    before = static_cast<std::size_t>(stored.Int(0));
  else if (stored.Failed())
    return DocumentOutcome{"write failed: " + db.LastError()};
  return QuotaRefusal(quota, others, otherBytes, before, bytes);
}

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

DocumentOutcome SqliteDocumentEngine::WriteOwned(const std::string& collection,
                                                 const std::string& id, const FieldMap& fields,
                                                 WriteMode mode, const OwnerQuota& quota) {
  return InWriteTransaction(
      [&](SqliteDb& db) { return WriteOne(db, collection, id, fields, mode, &quota); });
}

DocumentOutcome SqliteDocumentEngine::WriteAll(const std::vector<DocumentWriteRequest>& writes) {
  return InWriteTransaction([&](SqliteDb& db) {
    for (const auto& w : writes) {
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
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return {"cannot start a write: " + db->LastError()};
  for (const char* sql : {kDelete, kOwnerDelete}) {
    auto& del = db->Cached(sql);
    ResetAfter reset{del};
    del.Bind(1, collection).Bind(2, id);
    if (!del.Run()) return {"delete failed: " + db->LastError()};
  }
  if (!tx.Commit()) return {"commit failed: " + db->LastError()};
  return {};
}

}  // namespace ringshot::backend
