#include "services/sqlite_document_engine.h"

#include "services/value_json.h"

namespace ringshot::services {
namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    "  collection TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  fields TEXT NOT NULL,"
    "  PRIMARY KEY (collection, id)"
    ") WITHOUT ROWID;";

// Reads one document inside an open connection; error text on failure.
DocumentReadOutcome ReadRow(SqliteDb& db, const std::string& collection, const std::string& id) {
  DocumentReadOutcome out;
  SqliteDb::Statement select(db, "SELECT fields FROM documents WHERE collection = ?1 AND id = ?2");
  select.Bind(1, collection).Bind(2, id);
  if (select.Step()) {
    std::string why;
    auto fields = FieldMapFromJsonText(select.Text(0), &why);
    if (!fields) {
      out.error = "document " + collection + "/" + id + " is damaged: " + why;
      return out;
    }
    out.fields = std::move(*fields);
  } else if (select.Failed()) {
    out.error = "read failed: " + db.LastError();
  }
  return out;
}
}  // namespace

SqliteDocumentEngine::SqliteDocumentEngine(std::string path, std::size_t connections)
    : m_connections(path == ":memory:" ? 1 : (connections == 0 ? 1 : connections)),
      m_pool(std::move(path), m_connections, kSchema) {}

DocumentReadOutcome SqliteDocumentEngine::Read(const std::string& collection,
                                               const std::string& id) {
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad, std::nullopt};
  if (!Ok()) return {OpenError(), std::nullopt};
  auto db = m_pool.Acquire();
  return ReadRow(*db, collection, id);
}

DocumentOutcome SqliteDocumentEngine::WriteInTransaction(SqliteDb& db,
                                                         const DocumentWriteRequest& write) {
  if (auto bad = CheckDocumentPath(write.collection, write.id); !bad.empty()) return {bad};
  FieldMap result;
  if (write.mode == WriteMode::Set) {
    result = write.fields;
  } else {
    auto current = ReadRow(db, write.collection, write.id);
    if (!current.Ok()) return {current.error};
    if (write.mode == WriteMode::Update) {
      if (!current.fields) {
        return {"no document to update: " + write.collection + "/" + write.id};
      }
      result = std::move(*current.fields);
      for (const auto& [name, value] : write.fields) result.insert_or_assign(name, value);
    } else {
      if (current.fields) result = std::move(*current.fields);
      MergeInto(result, write.fields);
    }
  }
  SqliteDb::Statement upsert(db,
                             "INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3) "
                             "ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields");
  upsert.Bind(1, write.collection).Bind(2, write.id).Bind(3, ToJsonText(result));
  if (!upsert.Run()) return {"write failed: " + db.LastError()};
  return {};
}

DocumentOutcome SqliteDocumentEngine::Write(const std::string& collection, const std::string& id,
                                            const FieldMap& fields, WriteMode mode) {
  return WriteAll({DocumentWriteRequest{collection, id, fields, mode}});
}

DocumentOutcome SqliteDocumentEngine::WriteAll(const std::vector<DocumentWriteRequest>& writes) {
  if (!Ok()) return {OpenError()};
  auto db = m_pool.AcquireWriter();
  SqliteDb::Transaction tx(*db);
  if (!tx.Ok()) return {"cannot start a write: " + db->LastError()};
  for (const auto& write : writes) {
    auto outcome = WriteInTransaction(*db, write);
    if (!outcome.Ok()) return outcome;  // the transaction rolls back: nothing is written
  }
  if (!tx.Commit()) return {"commit failed: " + db->LastError()};
  return {};
}

DocumentOutcome SqliteDocumentEngine::Delete(const std::string& collection,
                                             const std::string& id) {
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad};
  if (!Ok()) return {OpenError()};
  auto db = m_pool.AcquireWriter();
  SqliteDb::Statement del(db.operator*(),
                          "DELETE FROM documents WHERE collection = ?1 AND id = ?2");
  del.Bind(1, collection).Bind(2, id);
  if (!del.Run()) return {"delete failed: " + db->LastError()};
  return {};
}

}  // namespace ringshot::services
