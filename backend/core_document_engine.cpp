/*
 * Reads and writes documents stored as JSON text, checking paths, shapes, sizes and quotas on the
 * way. Write, WriteOwned and WriteAll hand their work to WriteOne inside InWriteTransaction, which
 * commits just when the body succeeds; Delete uses the same wrapper. Read and the merging write
 * modes both turn stored text into fields through Parse. Refusals and store exceptions come back
 * as error text in the outcome.
 */
#include "backend/core_document_engine.h"

#include "backend/value_json.h"

namespace ringshot::backend {
namespace {
std::string Where(const std::string& collection, const std::string& id) {
  return collection + "/" + id;
}
}  // namespace

// Two sets of limits are kept: m_limits bounds what may be written, m_readLimits is what stored
// text is parsed with.
CoreDocumentEngine::CoreDocumentEngine(std::unique_ptr<DocumentStore> store,
                                       const DocumentLimits& limits)
    : m_store(std::move(store)), m_limits(limits), m_readLimits(limits.ForReading()) {}

// Has three results: no text gives neither fields nor an error, meaning there is no such document;
// text that does not parse gives an error; otherwise the fields are set.
DocumentReadOutcome CoreDocumentEngine::Parse(const std::string& collection, const std::string& id,
                                              const std::optional<std::string>& text) const {
  DocumentReadOutcome out;
  if (!text) return out;
  std::string why;
  auto fields = FieldMapFromJsonText(*text, &why, m_readLimits);
  if (!fields) {
    out.error = "document " + Where(collection, id) + " is damaged: " + why;
    return out;
  }
  out.fields = std::move(*fields);
  return out;
}

DocumentReadOutcome CoreDocumentEngine::Read(const std::string& collection, const std::string& id) {
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad, std::nullopt};
  if (!Ok()) return {OpenError(), std::nullopt};
  try {
    return Parse(collection, id, m_store->Text(collection, id));
  } catch (const DocumentStoreFailure& e) {
    return {e.what(), std::nullopt};
  } catch (const std::exception& e) {
    return {"read failed: " + m_store->Explain(e), std::nullopt};
  }
}

// Must run inside InWriteTransaction: it does not commit, and it relies on the caller to drop the
// transaction when it returns an error. Checks on the request alone come before the lock, so a bad
// request does not wait for another write.
DocumentOutcome CoreDocumentEngine::WriteOne(DocumentWriteTransaction& tx,
                                             const DocumentWriteRequest& write,
                                             const OwnerQuota* quota) {
  const auto& [collection, id, fields, mode] = write;
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad};
  if (auto bad = CheckDocumentShape(fields, m_limits); !bad.empty()) {
    return {"cannot write " + Where(collection, id) + ": " + bad};
  }
  // Writes of one document run one after the other, so a merge never starts from fields that
  // another write is replacing.
  tx.LockDocument(collection, id);
  FieldMap merged;
  // Points at the fields as given for Set, which does not read the stored document, and at
  // `merged` for the other modes.
  const FieldMap* result = &fields;
  if (mode != WriteMode::Set) {
    auto current = Parse(collection, id, tx.Text(collection, id));
    if (!current.Ok()) return {current.error};
    // Update needs an existing document and replaces named fields whole: stored {a: {x: 1}, b: 2}
    // updated with {a: {y: 3}} becomes {a: {y: 3}, b: 2}.
    if (mode == WriteMode::Update) {
      if (!current.fields) return {"no document to update: " + Where(collection, id)};
      merged = std::move(*current.fields);
      for (const auto& [name, value] : fields) merged.insert_or_assign(name, value);
    } else {
      // With no stored document the merge starts from an empty map instead of failing.
      if (current.fields) merged = std::move(*current.fields);
      MergeInto(merged, fields);
    }
    result = &merged;
    // Checked again because stored and new fields can each be within the limits and exceed them
    // together.
    if (auto bad = CheckDocumentShape(merged, m_limits); !bad.empty()) {
      return {"cannot write " + Where(collection, id) + ": the document would hold " + bad};
    }
  }
  const std::string text = ToJsonText(*result);
  // The size is that of the JSON text to be stored; a text of exactly maxBytes is accepted.
  if (text.size() > m_limits.maxBytes) {
    return {"cannot write " + Where(collection, id) + ": the document would take " +
            std::to_string(text.size()) + " bytes, more than the limit of " +
            std::to_string(m_limits.maxBytes)};
  }
  // Has to come before Put, while StoredBytes still gives the size of the text being replaced.
  if (quota) {
    const auto usage = tx.Usage(quota->owner, collection, id);
    const auto before = tx.StoredBytes(collection, id);
    if (auto refused = QuotaRefusal(*quota, usage.documents, usage.bytes, before, text.size())) {
      return *refused;
    }
  }
  tx.Put(collection, id, text);
  // Recorded in the same transaction as the text, so the owner's entry and the document are
  // committed together.
  if (quota) tx.PutOwner(collection, id, quota->owner, text.size());
  return {};
}

// `body` takes the transaction and returns a DocumentOutcome. The commit is inside the try, so its
// failure is reported like that of any other step.
template <class Body>
DocumentOutcome CoreDocumentEngine::InWriteTransaction(Body&& body) {
  if (!Ok()) return {OpenError()};
  try {
    auto tx = m_store->BeginWrite();
    auto outcome = body(*tx);
    if (!outcome.Ok()) return outcome;  // the transaction rolls back: nothing is written
    tx->Commit();
    return {};
  } catch (const DocumentStoreFailure& e) {
    return {e.what()};
  } catch (const std::exception& e) {
    return {"write failed: " + m_store->Explain(e)};
  }
}

DocumentOutcome CoreDocumentEngine::Write(const std::string& collection, const std::string& id,
                                          const FieldMap& fields, WriteMode mode) {
  return InWriteTransaction([&](DocumentWriteTransaction& tx) {
    return WriteOne(tx, {collection, id, fields, mode});
  });
}

DocumentOutcome CoreDocumentEngine::WriteOwned(const std::string& collection, const std::string& id,
                                               const FieldMap& fields, WriteMode mode,
                                               const OwnerQuota& quota) {
  return InWriteTransaction([&](DocumentWriteTransaction& tx) {
    return WriteOne(tx, {collection, id, fields, mode}, &quota);
  });
}

// The writes run in list order, and the first refusal undoes those before it. An empty list
// succeeds.
DocumentOutcome CoreDocumentEngine::WriteAll(const std::vector<DocumentWriteRequest>& writes) {
  return InWriteTransaction([&](DocumentWriteTransaction& tx) {
    for (const auto& w : writes) {
      auto outcome = WriteOne(tx, w);
      if (!outcome.Ok()) return outcome;
    }
    return DocumentOutcome{};
  });
}

DocumentOutcome CoreDocumentEngine::Delete(const std::string& collection, const std::string& id) {
  if (auto bad = CheckDocumentPath(collection, id); !bad.empty()) return {bad};
  return InWriteTransaction([&](DocumentWriteTransaction& tx) {
    // Takes the same lock as WriteOne, so a delete cannot fall between another write's read of the
    // document and its Put.
    tx.LockDocument(collection, id);
    tx.Remove(collection, id);
    return DocumentOutcome{};
  });
}

}  // namespace ringshot::backend
