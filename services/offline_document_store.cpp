/*
 * Answers document reads from the journal's view or from the server, and turns writes and deletes
 * into journal entries without calling the server itself. Each public call first checks the path,
 * then maps the asked id through Rebound and uses only the mapped id. Read chooses between the
 * kept copy and ReadRemote, which refreshes that copy from the server's answer; Write compares
 * against the same copy to record a smaller change. All results are bound to the main thread
 * queue.
 */
#include "services/offline_document_store.h"

#include "backend/document_wire.h"
#include "backend/record_ops.h"
#include "backend/value_json.h"

namespace ringshot::services {

OfflineDocumentStore::OfflineDocumentStore(std::shared_ptr<DocumentStore> remote,
                                           std::shared_ptr<OfflineSync> sync,
                                           engine::MainThreadQueue& mainThread)
    : m_remote(std::move(remote)), m_sync(std::move(sync)), m_mainThread(mainThread) {}

// The player's own record is in the collection "PlayerId" with an id ending in "_" and the player
// id. For player "42", "save_42" is own, while "_42" has nothing before the tail and is not.
// Without a player id nothing is own.
bool OfflineDocumentStore::Own(const std::string& collection, const std::string& id) const {
  const std::string player = m_sync->PlayerId();
  const std::string tail = "_" + player;
  return collection == "PlayerId" && !player.empty() && id.size() > tail.size() &&
         id.compare(id.size() - tail.size(), tail.size(), tail) == 0;
}

bool OfflineDocumentStore::Waiting(const std::string& collection, const std::string& id) const {
  // Only the return value counts here, telling whether an entry concerns this document; the fields
  // it builds are thrown away.
  std::optional<FieldMap> ignored;
  for (const JournalOp& op : m_sync->Journal().Pending())
    if (ApplyJournalOp(ignored, collection, id, op)) return true;
  return false;
}

// Two levels: an empty outer value means no copy is kept, an empty inner one means the document is
// known not to exist.
std::optional<std::optional<FieldMap>> OfflineDocumentStore::View(const std::string& collection,
                                                                  const std::string& id) const {
  return m_sync->Journal().View(collection, id);
}

PendingResult<DocumentSnapshot> OfflineDocumentStore::Read(const std::string& collection,
                                                           const std::string& asked) {
  PendingResult<DocumentSnapshot> result(&m_mainThread);
  if (std::string why = CheckDocumentPath(collection, asked); !why.empty()) {
    result.Fault(why);
    return result;
  }
  const std::string id = m_sync->Rebound(collection, asked);
  const bool own = Own(collection, id);
  // A provisional guest's documents are nowhere but here.
  const bool provisional = own && !m_sync->Provisional().empty();
  // Being here does not settle the answer: an own record with waiting changes but no kept copy
  // still goes to the server when it is reachable.
  if (m_sync->Offline() || provisional || (own && Waiting(collection, id))) {
    if (auto view = View(collection, id)) {
      result.Succeed(DocumentSnapshot(id, *view));
      return result;
    }
    if (provisional) {
      // Keeps "does not exist" as a known copy, so that later reads and the own-record branch of
      // Write have something to start from.
      m_sync->Journal().SetCopy(collection, id, std::nullopt);
      result.Succeed(DocumentSnapshot(id, std::nullopt));
      return result;
    }
    if (m_sync->Offline()) {
      result.Fault("Read document: the server cannot be reached and no copy of " + collection +
                   "/" + id + " is kept");
      return result;
    }
  }
  // Two retries allow three server reads at most.
  ReadRemote(collection, id, result, 2);
  return result;
}

void OfflineDocumentStore::ReadRemote(const std::string& collection, const std::string& id,
                                      PendingResult<DocumentSnapshot> result, int retries) {
  auto sync = m_sync;
  // Taken before the request goes out; a later count would miss a change made in between.
  const std::uint64_t changes = sync->Journal().Changes();
  auto remote = m_remote->Read(collection, id);
  remote.ContinueWith([this, sync, result, collection, id, changes,
                       retries](const PendingResult<DocumentSnapshot>& r) {
    if (r.IsSucceeded()) {
      if (sync->Journal().Changes() != changes) {
        // The game changed something while the read was out, and the server may have applied it
        // after answering: the kept copy (each applied change put on it) with what still waits
        // is the newer; with no copy kept, the server is asked again.
        if (auto view = View(collection, id)) {
          result.Succeed(DocumentSnapshot(id, *view));
          return;
        }
        // With the retries used up, the server's answer is taken as it came, which ends the loop
        // even if the game keeps changing things.
        if (retries > 0) {
          ReadRemote(collection, id, result, retries - 1);
          return;
        }
      }
      DocumentSnapshot snapshot = r.Value();
      // Stays empty for a missing document, so its absence is kept as well.
      std::optional<FieldMap> fields;
      if (snapshot.Exists()) fields = snapshot.ToFieldMap();
      sync->Journal().SetCopy(collection, id, fields);
      result.Succeed(std::move(snapshot));
      return;
    }
    // A failed read alone does not bring out the kept copy; the session must be failing too. Other
    // errors reach the caller unchanged.
    if (sync->Session().Failing()) {
      sync->NoteUnreachable();
      if (auto view = View(collection, id)) {
        result.Succeed(DocumentSnapshot(id, *view));
        return;
      }
    }
    result.Fault(r.Error());
  });
}

PendingResult<void> OfflineDocumentStore::Write(const std::string& collection,
                                                const std::string& asked, const FieldMap& fields,
                                                WriteMode mode) {
  PendingResult<void> result(&m_mainThread);
  if (std::string why = CheckDocumentPath(collection, asked); !why.empty()) {
    result.Fault(why);
    return result;
  }
  const std::string id = m_sync->Rebound(collection, asked);
  if (Own(collection, id)) {
    if (auto seen = View(collection, id)) {
      // Known to be missing, so an update is refused at once and nothing enters the journal.
      if (mode == WriteMode::Update && !*seen) {
        result.Fault("no document to update: " + collection + "/" + id);
        return result;
      }
      // When the change cannot be put as a record operation, control falls through to the plain
      // write below.
      if (auto op = RecordOpOf(*seen, fields, mode)) {
        // A write that changes nothing adds no entry but still succeeds.
        if (!op->Empty())
          m_sync->Append("record", {{"collection", collection}, {"id", id}, {"op", op->ToJson()}});
        result.Succeed();
        return result;
      }
    }
  }
  // Carries the full fields and the mode. Existence is not checked here, so success means the
  // entry was appended, not that the server accepted it.
  m_sync->Append("write", {{"collection", collection},
                           {"id", id},
                           {"mode", backend::document_wire::WriteModeName(mode)},
                           {"fields", ToJson(fields)}});
  result.Succeed();
  return result;
}

PendingResult<void> OfflineDocumentStore::Delete(const std::string& collection,
                                                 const std::string& asked) {
  PendingResult<void> result(&m_mainThread);
  if (std::string why = CheckDocumentPath(collection, asked); !why.empty()) {
    result.Fault(why);
    return result;
  }
  const std::string id = m_sync->Rebound(collection, asked);
  // Appended whether or not a copy is kept or the document exists.
  m_sync->Append("delete", {{"collection", collection}, {"id", id}});
  result.Succeed();
  return result;
}

}  // namespace ringshot::services
