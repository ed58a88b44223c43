#pragma once
// The document store the game runs on when it has no server: a DocumentEngine behind worker
// threads. Calls on one document run in the order they were made; calls on different documents
// run in parallel. Plain continuations run on the worker that finished the call.
#include <cstddef>
#include <memory>
#include <string>

#include "backend/document_engine.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "backend/worker_pool.h"
#include "engine/main_thread_queue.h"
#include "services/document_store.h"

namespace ringshot::services {

class EmbeddedDocumentStore : public DocumentStore {
 public:
  EmbeddedDocumentStore(std::shared_ptr<ringshot::backend::DocumentEngine> engine,
                        engine::MainThreadQueue& mainThread, std::size_t workers = 0);
  // Opens a SqliteDocumentEngine on `path` (a file, or ":memory:").
  EmbeddedDocumentStore(const std::string& path, engine::MainThreadQueue& mainThread,
                        const ringshot::backend::DocumentEngineSettings& settings = {});
  ~EmbeddedDocumentStore() override;

  PendingResult<DocumentSnapshot> Read(const std::string& collection,
                                       const std::string& id) override;
  PendingResult<void> Write(const std::string& collection, const std::string& id,
                            const FieldMap& fields, WriteMode mode) override;
  PendingResult<void> Delete(const std::string& collection, const std::string& id) override;
  void WaitIdle() override;

  ringshot::backend::DocumentEngine& Engine() { return *m_engine; }

 private:
  std::size_t ShardOf(const std::string& collection, const std::string& id) const;

  std::shared_ptr<ringshot::backend::DocumentEngine> m_engine;
  engine::MainThreadQueue& m_mainThread;
  WorkerPool m_workers;  // last: joined before the engine goes
};

}  // namespace ringshot::services
