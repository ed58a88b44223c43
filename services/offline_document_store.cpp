#include "services/offline_document_store.h"

#include "backend/document_wire.h"
#include "backend/value_json.h"
#include "services/record_ops.h"

namespace ringshot::services {

namespace {

using nlohmann::json;

bool Names(const JournalOp& op, const std::string& collection, const std::string& id) {
  return op.body.is_object() && op.body.value("collection", "") == collection &&
         op.body.value("id", "") == id;
}

// A plain write as the store would make it.
void ApplyWrite(std::optional<FieldMap>& doc, const FieldMap& fields, WriteMode mode) {
  switch (mode) {
    case WriteMode::Set: doc = fields; return;
    case WriteMode::MergeAll:
      if (!doc) doc = FieldMap{};
      MergeInto(*doc, fields);
      return;
    case WriteMode::Update:
      if (!doc) return;
      for (const auto& [k, v] : fields) (*doc)[k] = v;
      return;
  }
}

}  // namespace

OfflineDocumentStore::OfflineDocumentStore(std::shared_ptr<DocumentStore> remote,
                                           std::shared_ptr<OfflineSync> sync,
                                           engine::MainThreadQueue& mainThread)
    : m_remote(std::move(remote)), m_sync(std::move(sync)), m_mainThread(mainThread) {}

bool OfflineDocumentStore::Own(const std::string& collection, const std::string& id) const {
  const std::string player = m_sync->PlayerId();
  const std::string tail = "_" + player;
  return collection == "PlayerId" && !player.empty() && id.size() > tail.size() &&
         id.compare(id.size() - tail.size(), tail.size(), tail) == 0;
}

bool OfflineDocumentStore::Waiting(const std::string& collection, const std::string& id) const {
  for (const JournalOp& op : m_sync->Journal().Pending())
    if (op.kind != "statistics" && Names(op, collection, id)) return true;
  return false;
}

std::optional<std::optional<FieldMap>> OfflineDocumentStore::View(const std::string& collection,
                                                                  const std::string& id) const {
  auto copy = m_sync->Journal().Copy(collection, id);
  bool touched = false;
  std::optional<FieldMap> doc = copy ? *copy : std::nullopt;
  std::string ignored;
  for (const JournalOp& op : m_sync->Journal().Pending()) {
    if (op.kind == "statistics" || !Names(op, collection, id)) continue;
    touched = true;
    if (op.kind == "record") {
      if (auto change = RecordOp::FromJson(op.body.value("op", json::object()), &ignored))
        (void)ApplyRecordOp(doc, *change);
    } else if (op.kind == "delete") {
      doc.reset();
    } else if (op.kind == "write") {
      auto mode = backend::document_wire::WriteModeFromName(op.body.value("mode", ""));
      auto fields = FieldMapFromJson(op.body.value("fields", json::object()), &ignored);
      if (mode && fields) ApplyWrite(doc, *fields, *mode);
    }
  }
  if (!copy && !touched) return std::nullopt;
  return doc;
}

PendingResult<DocumentSnapshot> OfflineDocumentStore::Read(const std::string& collection,
                                                           const std::string& id) {
  PendingResult<DocumentSnapshot> result(&m_mainThread);
  if (std::string why = CheckDocumentPath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  const bool own = Own(collection, id);
  if (m_sync->Offline() || (own && Waiting(collection, id))) {
    if (auto view = View(collection, id)) {
      result.Succeed(DocumentSnapshot(id, *view));
      return result;
    }
    if (m_sync->Offline()) {
      result.Fault("Read document: the server cannot be reached and no copy of " + collection +
                   "/" + id + " is kept");
      return result;
    }
  }
  auto sync = m_sync;
  auto remote = m_remote->Read(collection, id);
  remote.ContinueWith(
      [this, sync, result, collection, id](const PendingResult<DocumentSnapshot>& r) {
        if (r.IsSucceeded()) {
          DocumentSnapshot snapshot = r.Value();
          std::optional<FieldMap> fields;
          if (snapshot.Exists()) fields = snapshot.ToFieldMap();
          sync->Journal().SetCopy(collection, id, fields);
          // A change made while the read was out is the game's too.
          if (Own(collection, id) && Waiting(collection, id))
            if (auto view = View(collection, id)) {
              result.Succeed(DocumentSnapshot(id, *view));
              return;
            }
          result.Succeed(std::move(snapshot));
          return;
        }
        if (sync->Session().Failing()) {
          sync->NoteUnreachable();
          if (auto view = View(collection, id)) {
            result.Succeed(DocumentSnapshot(id, *view));
            return;
          }
        }
        result.Fault(r.Error());
      });
  return result;
}

PendingResult<void> OfflineDocumentStore::Write(const std::string& collection,
                                                const std::string& id, const FieldMap& fields,
                                                WriteMode mode) {
  PendingResult<void> result(&m_mainThread);
  if (std::string why = CheckDocumentPath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  if (Own(collection, id)) {
    if (auto seen = View(collection, id)) {
      if (mode == WriteMode::Update && !*seen) {
        result.Fault("no document to update: " + collection + "/" + id);
        return result;
      }
      if (auto op = RecordOpOf(*seen, fields, mode)) {
        if (!op->Empty())
          m_sync->Append("record", {{"collection", collection}, {"id", id}, {"op", op->ToJson()}});
        result.Succeed();
        return result;
      }
    }
  }
  m_sync->Append("write", {{"collection", collection},
                           {"id", id},
                           {"mode", backend::document_wire::WriteModeName(mode)},
                           {"fields", ToJson(fields)}});
  result.Succeed();
  return result;
}

PendingResult<void> OfflineDocumentStore::Delete(const std::string& collection,
                                                 const std::string& id) {
  PendingResult<void> result(&m_mainThread);
  if (std::string why = CheckDocumentPath(collection, id); !why.empty()) {
    result.Fault(why);
    return result;
  }
  m_sync->Append("delete", {{"collection", collection}, {"id", id}});
  result.Succeed();
  return result;
}

}  // namespace ringshot::services
