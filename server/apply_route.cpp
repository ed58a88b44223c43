// /v1/documents/apply: one change of a player's own record, said as what it means (a coin credit
// or charge, balls granted, a best score, fields merged, a new record's fields) and applied to
// the record as it is now, exactly once per Idempotency-Key: the change and its answer are stored
// in one transaction, so a repeat (its first answer lost) gets the first answer and changes nothing.
#include "backend/record_ops.h"
#include "backend/value_json.h"
#include "server/router.h"

namespace ringshot::server {
using nlohmann::json;

void Router::AddApplyRoute() {
  const std::size_t depth = m_world.documents->Limits().Depth() + 4;
  Add(
      "/v1/documents/apply", "POST",
      [this, depth](const HttpRequest& r, Reply& reply) {
        auto me = m_world.backend->SessionPlayer(r.bearer);
        if (!me)
          return reply(ErrorAnswer(
              401, services::BackendErrorCode::NotAuthenticated,
              "Sign in first: documents need a live session ticket (Authorization: Bearer)."));
        const std::string& key = r.idempotencyKey;
        if (!OnceOnly::ValidKey(key))
          return reply(Refusal(
              400, "An apply needs an Idempotency-Key of 8 to 100 letters, digits, '-' or '_'."));
        HttpResponse refusal;
        auto body = ParseObject(r.body, depth, &refusal);
        if (!body) return reply(std::move(refusal));
        auto collection = body->find("collection");
        auto id = body->find("id");
        if (collection == body->end() || !collection->is_string() || id == body->end() ||
            !id->is_string())
          return reply(Refusal(400, "collection and id must be strings"));
        const std::string c = collection->get<std::string>(), d = id->get<std::string>();
        if (auto bad = services::CheckDocumentPath(c, d); !bad.empty())
          return reply(Refusal(400, bad));
        const std::string tail = "_" + *me;
        if (c != "PlayerId" || d.size() < tail.size() ||
            d.compare(d.size() - tail.size(), tail.size(), tail) != 0)
          return reply(
              Refusal(403, "A player applies changes only to their own record in PlayerId."));
        auto opJson = body->find("op");
        std::string why;
        auto op =
            opJson == body->end() ? std::nullopt : services::RecordOp::FromJson(*opJson, &why);
        if (!op) return reply(Refusal(400, opJson == body->end() ? "op is missing" : "op: " + why));

        std::lock_guard lock(m_onceOnly->LockOf(*me));
        if (auto first = m_onceOnly->Find(*me, key)) {
          HttpResponse repeat;
          repeat.status = first->status;
          repeat.body = first->body;
          repeat.headers.emplace_back("Idempotency-Replayed", "true");
          return reply(std::move(repeat));
        }
        auto read = m_world.documents->Read(c, d);
        if (!read.Ok()) return reply(StoreFailure(read.error));
        std::optional<services::FieldMap> record = read.fields;
        std::string refused = services::ApplyRecordOp(record, *op);
        json answer = refused.empty() ? json{{"applied", true}}
                                      : json{{"applied", false}, {"refused", refused}};
        if (refused.empty() && record) {
          if (auto bad = services::CheckDocumentShape(*record, m_world.documents->Limits());
              !bad.empty())
            return reply(Refusal(400, "The document would hold " + bad));
        }
        if (record) {
          if (auto coins = services::RecordCoins(*record)) answer["coins"] = *coins;
          if (auto best = record->find("Trophies"); best != record->end() && best->second.IsInt())
            answer["best"] = best->second.AsInt();
        }
        std::vector<services::DocumentWriteRequest> writes;
        if (refused.empty()) {
          // Only what changed, merged: a field another request wrote meanwhile stays.
          services::FieldMap changed = services::ChangedFields(read.fields, *record);
          if (!changed.empty() || !read.fields)
            writes.push_back({c, d, std::move(changed), services::WriteMode::MergeAll});
        }
        writes.push_back(m_onceOnly->Keeping(*me, key, OnceOnly::Answer{200, answer.dump()}));
        auto stored = m_world.documents->WriteAll(writes);
        if (!stored.Ok()) return reply(StoreWriteFailure(stored.error));
        WriteSucceeded();
        reply(JsonAnswer(answer));
      },
      Access::Ticket);
}

}  // namespace ringshot::server
