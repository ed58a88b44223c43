#pragma once
// The document store of a game server, kept through losing it. Writes go into the journal as what
// they mean (record_ops.h) and are sent in order by OfflineSync, so a write made with the server
// away is not lost, and a write answered "done" is done; reads of the player's own record answer
// from the last known copy with the journal's changes on it while anything is waiting to be sent
// or the server is away; other reads answer from their last copy while it is away.
#include <memory>

#include "engine/main_thread_queue.h"
#include "services/document_store.h"
#include "services/offline_sync.h"

namespace ringshot::services {

class OfflineDocumentStore : public DocumentStore {
 public:
  OfflineDocumentStore(std::shared_ptr<DocumentStore> remote, std::shared_ptr<OfflineSync> sync,
                       engine::MainThreadQueue& mainThread);

  PendingResult<DocumentSnapshot> Read(const std::string& collection,
                                       const std::string& id) override;
  PendingResult<void> Write(const std::string& collection, const std::string& id,
                            const FieldMap& fields, WriteMode mode) override;
  PendingResult<void> Delete(const std::string& collection, const std::string& id) override;
  void WaitIdle() override { m_remote->WaitIdle(); }

  // The document as the game should see it: the last copy with every waiting change on it.
  // Nothing when no copy is kept.
  std::optional<std::optional<FieldMap>> View(const std::string& collection,
                                              const std::string& id) const;

 private:
  bool Own(const std::string& collection, const std::string& id) const;
  bool Waiting(const std::string& collection, const std::string& id) const;
  // Reads from the server, asking again (up to `retries` times) when the answer may predate a
  // change the game made meanwhile and no kept copy can stand in.
  void ReadRemote(const std::string& collection, const std::string& id,
                  PendingResult<DocumentSnapshot> result, int retries);

  std::shared_ptr<DocumentStore> m_remote;
  std::shared_ptr<OfflineSync> m_sync;
  engine::MainThreadQueue& m_mainThread;
};

}  // namespace ringshot::services
