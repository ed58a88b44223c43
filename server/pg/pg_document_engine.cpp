/*
 * Stores documents as JSON text in one table, with a second table that notes the owner and byte
 * size of those written under a quota. Writes and deletes run through one transaction wrapper,
 * which commits only when its body reports success and turns exceptions into error outcomes.
 * Inside it, a single routine checks, merges, measures and stores one document. A named lock per
 * document comes first and one per owner after it, while plain reads take neither. A failed schema
 * setup is remembered as text that later calls return.
 */
#include "server/pg/pg_document_engine.h"

#include "backend/document_types.h"
#include "backend/value_json.h"
#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
using backend::DocumentOutcome;
using backend::DocumentReadOutcome;
using services::FieldMap;
using services::WriteMode;

namespace {
std::string Where(const std::string& collection, const std::string& id) {
  return collection + "/" + id;
}

// The collection's length marks where it ends, so two paths cannot share a name: "ab" with "c"
// gives 2 and "abc", "a" with "bc" gives 1 and "abc". The first word keeps these names apart from
// the owner locks.
std::string DocumentLockName(const std::string& collection, const std::string& id) {
  return "document\n" + std::to_string(collection.size()) + "\n" + collection + id;
}
}  // namespace

PgDocumentEngine::PgDocumentEngine(std::string url, const PgDocumentSettings& settings)
    : m_limits(settings.limits),
      m_readLimits(settings.limits.ForReading()),
      m_pool(std::move(url), settings.connections) {
  try {
    auto db = m_pool.Acquire();
    EnsureSchema(*db, kDocumentSchema);
  } catch (const std::exception& e) {
    m_openError = "cannot open the document store: " + Describe(e);
  }
}

DocumentReadOutcome PgDocumentEngine::ReadRow(pqxx::transaction_base& tx,
                                              const std::string& collection,
                                              const std::string& id) {
  DocumentReadOutcome out;
  auto rows = tx.exec_params("SELECT fields FROM documents WHERE collection = $1 AND id = $2",
                             Bytes(collection), Bytes(id));
  // A missing document is no error: both `error` and `fields` stay empty. WriteOne relies on this
  // to tell it from a damaged one.
  if (rows.empty()) return out;
  std::string why;
  auto fields = services::FieldMapFromJsonText(FromBytes(rows[0][0]), &why, m_readLimits);
  if (!fields) {
    out.error = "document " + Where(collection, id) + " is damaged: " + why;
    return out;
  }
  out.fields = std::move(*fields);
  return out;
}

DocumentReadOutcome PgDocumentEngine::Read(const std::string& collection, const std::string& id) {
  if (auto bad = services::CheckDocumentPath(collection, id); !bad.empty()) {
    return {bad, std::nullopt};
  }
  if (!Ok()) return {m_openError, std::nullopt};
  try {
    auto db = m_pool.Acquire();
    pqxx::read_transaction tx(*db);
    return ReadRow(tx, collection, id);
  } catch (const std::exception& e) {
    return {"read failed: " + Describe(e), std::nullopt};
  }
}

// Works inside the caller's transaction and never commits, so a refusal at any step depends on the
// caller to roll back. Without a quota, document_owners is neither read nor changed.
DocumentOutcome PgDocumentEngine::WriteOne(pqxx::work& tx,
                                           const backend::DocumentWriteRequest& write,
                                           const backend::OwnerQuota* quota) {
  const auto& [collection, id, fields, mode] = write;
  if (auto bad = services::CheckDocumentPath(collection, id); !bad.empty()) return {bad};
  if (auto bad = services::CheckDocumentShape(fields, m_limits); !bad.empty()) {
    return {"cannot write " + Where(collection, id) + ": " + bad};
  }
  // Writes of one document run one after the other, so a merge never starts from fields that
  // another write is replacing.
  LockName(tx, DocumentLockName(collection, id));
  FieldMap merged;
  const FieldMap* result = &fields;
  // Set never reads the stored fields, so it can replace a damaged document; the other modes stop
  // at the read error.
  if (mode != WriteMode::Set) {
    auto current = ReadRow(tx, collection, id);
    if (!current.Ok()) return {current.error};
    if (mode == WriteMode::Update) {
      if (!current.fields) return {"no document to update: " + Where(collection, id)};
      merged = std::move(*current.fields);
      // Whole top-level fields are replaced: {a: 1, b: {x: 1}} updated with {b: {y: 2}} becomes
      // {a: 1, b: {y: 2}}.
      for (const auto& [name, value] : fields) merged.insert_or_assign(name, value);
    } else {
      if (current.fields) merged = std::move(*current.fields);
      services::MergeInto(merged, fields);
    }
    result = &merged;
    // Checked again because stored and new fields can each be within the limits and still exceed
    // them together.
    if (auto bad = services::CheckDocumentShape(merged, m_limits); !bad.empty()) {
      return {"cannot write " + Where(collection, id) + ": the document would hold " + bad};
    }
  }
  const std::string text = services::ToJsonText(*result);
  // Measures the very text that is stored, and the same size goes to the quota check and the
  // owner's row. A text of exactly maxBytes passes.
  if (text.size() > m_limits.maxBytes) {
    return {"cannot write " + Where(collection, id) + ": the document would take " +
            std::to_string(text.size()) + " bytes, more than the limit of " +
            std::to_string(m_limits.maxBytes)};
  }
  if (quota) {
    // One owner's writes are counted one after the other, on every instance.
    LockName(tx, "owner\n" + quota->owner);
    // This document is left out of the sums, since its new size takes the place of the old. An
    // owner of three 100-byte documents who rewrites one is counted here with 2 documents and 200
    // bytes, and `before` is 100.
    auto usage = tx.exec_params(
        "SELECT count(*), coalesce(sum(bytes), 0) FROM document_owners "
        "WHERE owner = $1 AND NOT (collection = $2 AND id = $3)",
        quota->owner, Bytes(collection), Bytes(id));
    // Looks in documents rather than document_owners, so a document stored without an owner also
    // counts as existing. `before` stays empty only for a new one.
    auto stored = tx.exec_params(
        "SELECT octet_length(fields) FROM documents WHERE collection = $1 AND id = $2",
        Bytes(collection), Bytes(id));
    std::optional<std::size_t> before;
    if (!stored.empty()) before = stored[0][0].as<std::size_t>();
    if (auto refused = backend::QuotaRefusal(*quota, usage[0][0].as<std::size_t>(),
                                             usage[0][1].as<std::size_t>(), before, text.size())) {
      return *refused;
    }
  }
  tx.exec_params(
      "INSERT INTO documents (collection, id, fields) VALUES ($1, $2, $3) "
      "ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields",
      Bytes(collection), Bytes(id), Bytes(text));
  // Written in the same transaction as the document, so its text and its recorded size commit or
  // roll back together.
  if (quota) {
    tx.exec_params(
        "INSERT INTO document_owners (collection, id, owner, bytes) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (collection, id) DO UPDATE SET owner = excluded.owner, bytes = excluded.bytes",
        Bytes(collection), Bytes(id), quota->owner, static_cast<std::int64_t>(text.size()));
  }
  return {};
}

template <class Body>
DocumentOutcome PgDocumentEngine::InWriteTransaction(Body&& body) {
  if (!Ok()) return {m_openError};
  try {
    auto db = m_pool.Acquire();
    pqxx::work tx(*db);
    auto outcome = body(tx);
    if (!outcome.Ok()) return outcome;  // the transaction rolls back: nothing is written
    tx.commit();
    return {};
  } catch (const std::exception& e) {
    return {"write failed: " + Describe(e)};
  }
}

DocumentOutcome PgDocumentEngine::Write(const std::string& collection, const std::string& id,
                                        const FieldMap& fields, WriteMode mode) {
  return InWriteTransaction([&](pqxx::work& tx) {
    return WriteOne(tx, {collection, id, fields, mode});
  });
}

DocumentOutcome PgDocumentEngine::WriteOwned(const std::string& collection, const std::string& id,
                                             const FieldMap& fields, WriteMode mode,
                                             const backend::OwnerQuota& quota) {
  return InWriteTransaction([&](pqxx::work& tx) {
    return WriteOne(tx, {collection, id, fields, mode}, &quota);
  });
}

// All or nothing: the first refusal ends the loop and undoes the writes before it. Requests run in
// order, so a later one for the same document builds on the earlier: Set {a: 1}, then Update {b:
// 2}, leaves both fields. An empty list succeeds.
DocumentOutcome PgDocumentEngine::WriteAll(
    const std::vector<backend::DocumentWriteRequest>& writes) {
  return InWriteTransaction([&](pqxx::work& tx) {
    for (const auto& w : writes) {
      auto outcome = WriteOne(tx, w);
      if (!outcome.Ok()) return outcome;
    }
    return DocumentOutcome{};
  });
}

DocumentOutcome PgDocumentEngine::Delete(const std::string& collection, const std::string& id) {
  if (auto bad = services::CheckDocumentPath(collection, id); !bad.empty()) return {bad};
  return InWriteTransaction([&](pqxx::work& tx) {
    // Takes the same lock as a write; otherwise a merge that had already read the fields could
    // store the document again after its removal.
    LockName(tx, DocumentLockName(collection, id));
    tx.exec_params("DELETE FROM documents WHERE collection = $1 AND id = $2", Bytes(collection),
                   Bytes(id));
    // Removes the size from the owner's sums too. Deleting a document that does not exist matches
    // no rows and still succeeds.
    tx.exec_params("DELETE FROM document_owners WHERE collection = $1 AND id = $2",
                   Bytes(collection), Bytes(id));
    return DocumentOutcome{};
  });
}

}  // namespace ringshot::server::pg
