#pragma once
// The cloud document store the game talks to: named collections of documents, each a map of
// named fields. Every call is asynchronous and answers with a PendingResult.
//
//   auto doc = store->Collection("PlayerId").Document(name + "_" + id);
//   doc.SetMergeAll({{"TotalCoin", "10"}}).ContinueWithOnMainThread([](const auto& r) { ... });
//
// Write kinds:
//  - SetMergeAll: writes the given fields, merging nested maps key by key; other fields stay;
//    creates the document when absent. An empty nested map adds nothing to an existing map.
//  - Set: replaces the whole document.
//  - Update: replaces each named top-level field whole; faults when the document is absent.
// Ids are plain data: any non-empty text up to 1500 bytes (spaces, quotes, slashes included).
// A document is bounded (DocumentLimits: by default 32 levels of nesting, 1 MiB of JSON, 20000
// fields); a write that would pass a bound faults with the reason and writes nothing.
#include <cstddef>
#include <memory>
#include <string>

#include "backend/document_types.h"
#include "backend/value.h"
#include "services/document_snapshot.h"
#include "services/pending_result.h"

namespace ringshot::services {

class CollectionReference;

class DocumentStore {
 public:
  virtual ~DocumentStore() = default;

  virtual PendingResult<DocumentSnapshot> Read(const std::string& collection,
                                               const std::string& id) = 0;
  virtual PendingResult<void> Write(const std::string& collection, const std::string& id,
                                    const FieldMap& fields, WriteMode mode) = 0;
  virtual PendingResult<void> Delete(const std::string& collection, const std::string& id) = 0;

  // Blocks until every operation started so far has finished and its plain continuations have
  // run (main-thread continuations are then waiting in the queue). Tests and shutdown only.
  virtual void WaitIdle() = 0;

  CollectionReference Collection(std::string name);

  // The store every component fetches once ("open default store"); the app installs it.
  static std::shared_ptr<DocumentStore> DefaultInstance();
  static void SetDefaultInstance(std::shared_ptr<DocumentStore> store);
};

class DocumentReference {
 public:
  DocumentReference(DocumentStore& store, std::string collection, std::string id)
      : m_store(&store), m_collection(std::move(collection)), m_id(std::move(id)) {}

  const std::string& Id() const { return m_id; }
  const std::string& CollectionName() const { return m_collection; }

  PendingResult<DocumentSnapshot> Read() const { return m_store->Read(m_collection, m_id); }
  PendingResult<void> SetMergeAll(const FieldMap& fields) const {
    return m_store->Write(m_collection, m_id, fields, WriteMode::MergeAll);
  }
  template <DocumentRecord R>
  PendingResult<void> SetMergeAll(const R& record) const {
    return SetMergeAll(record.ToFields());
  }
  PendingResult<void> Set(const FieldMap& fields) const {
    return m_store->Write(m_collection, m_id, fields, WriteMode::Set);
  }
  PendingResult<void> Update(const FieldMap& fields) const {
    return m_store->Write(m_collection, m_id, fields, WriteMode::Update);
  }
  PendingResult<void> Delete() const { return m_store->Delete(m_collection, m_id); }

 private:
  DocumentStore* m_store;
  std::string m_collection;
  std::string m_id;
};

class CollectionReference {
 public:
  CollectionReference(DocumentStore& store, std::string name)
      : m_store(&store), m_name(std::move(name)) {}
  const std::string& Name() const { return m_name; }
  // No existence check: the document may or may not be there.
  DocumentReference Document(std::string id) const {
    return DocumentReference(*m_store, m_name, std::move(id));
  }

 private:
  DocumentStore* m_store;
  std::string m_name;
};

inline CollectionReference DocumentStore::Collection(std::string name) {
  return CollectionReference(*this, std::move(name));
}

}  // namespace ringshot::services
