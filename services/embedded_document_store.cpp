/*
 * Turns each blocking engine call into a job on a worker pool and hands the caller a pending
 * result at once. The job settles its own copy of that result, which shares its state with the one
 * returned, from the engine's outcome. The shard number computed from collection and id picks the
 * queue, so calls with the same key stay in line behind each other.
 */
#include "services/embedded_document_store.h"

#include <functional>

namespace ringshot::services {

// A worker count of 0 takes the engine's MaxConnections() instead, so a limit of 4 gives 4
// workers. The limit is read through m_engine because the parameter has already been moved from,
// which relies on m_engine being declared before m_workers.
EmbeddedDocumentStore::EmbeddedDocumentStore(
    std::shared_ptr<ringshot::backend::DocumentEngine> engine, engine::MainThreadQueue& mainThread,
    std::size_t workers)
    : m_engine(std::move(engine)),
      m_mainThread(mainThread),
      m_workers(workers ? workers : m_engine->MaxConnections()) {}

EmbeddedDocumentStore::EmbeddedDocumentStore(
    const std::string& path, engine::MainThreadQueue& mainThread,
    const ringshot::backend::DocumentEngineSettings& settings)
    : EmbeddedDocumentStore(std::make_shared<ringshot::backend::SqliteDocumentEngine>(path,
                                                                                      settings),
                            mainThread) {}

EmbeddedDocumentStore::~EmbeddedDocumentStore() { m_workers.WaitIdle(); }

std::size_t EmbeddedDocumentStore::ShardOf(const std::string& collection,
                                           const std::string& id) const {
  // Equal keys must give equal numbers, or one document's calls could overtake each other. The
  // factor makes the order of the two hashes count: hashes 2 and 3 give 65, swapped they give 95.
  // Overflow just wraps, as the type is unsigned.
  return std::hash<std::string>{}(collection)*31 + std::hash<std::string>{}(id);
}

PendingResult<DocumentSnapshot> EmbeddedDocumentStore::Read(const std::string& collection,
                                                            const std::string& id) {
  PendingResult<DocumentSnapshot> result(&m_mainThread);
  // The job owns an engine reference and copies of both strings, since the caller's references may
  // be gone by the time it runs.
  m_workers.Post(ShardOf(collection, id), [engine = m_engine, result, collection, id] {
    auto outcome = engine->Read(collection, id);
    if (!outcome.Ok()) {
      result.Fault(outcome.error);
    } else {
      result.Succeed(DocumentSnapshot(id, std::move(outcome.fields)));
    }
  });
  return result;
}

PendingResult<void> EmbeddedDocumentStore::Write(const std::string& collection,
                                                 const std::string& id, const FieldMap& fields,
                                                 WriteMode mode) {
  PendingResult<void> result(&m_mainThread);
  m_workers.Post(ShardOf(collection, id),
                 [engine = m_engine, result, collection, id, fields, mode] {
                   auto outcome = engine->Write(collection, id, fields, mode);
                   if (outcome.Ok()) {
                     result.Succeed();
                   } else {
                     result.Fault(outcome.error);
                   }
                 });
  return result;
}

PendingResult<void> EmbeddedDocumentStore::Delete(const std::string& collection,
                                                  const std::string& id) {
  PendingResult<void> result(&m_mainThread);
  m_workers.Post(ShardOf(collection, id), [engine = m_engine, result, collection, id] {
    auto outcome = engine->Delete(collection, id);
    if (outcome.Ok()) {
      result.Succeed();
    } else {
      result.Fault(outcome.error);
    }
  });
  return result;
}

void EmbeddedDocumentStore::WaitIdle() { m_workers.WaitIdle(); }

}  // namespace ringshot::services
