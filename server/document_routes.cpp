// /v1/documents/*: the document store. Anyone signed in reads; a player writes only their own
// documents (ids ending in "_" + their player id), and the operator's collections not at all.
#include <optional>
#include <utility>

#include "backend/document_types.h"
#include "backend/document_wire.h"
#include "backend/paths.h"
#include "backend/value_json.h"
#include "server/router.h"

namespace ringshot::server {
using nlohmann::json;

namespace {

// Also sent by the routes' own handlers: the connection looks at the ticket before them only when
// a body is still on its way, so a request that came whole is checked there.
HttpResponse NotSignedIn() {
  return ErrorAnswer(
      401, services::BackendErrorCode::NotAuthenticated,
      "Sign in first: documents need a live session ticket (Authorization: Bearer).");
}

using Path = backend::document_wire::DocumentPath;

// The collection and id of a body, both strings the store accepts.
std::optional<Path> PathOf(const json& body, HttpResponse* refusal) {
  // The refusal is written only when decoding fails, so a caller may send it just when nothing is
  // returned.
  std::string why;
  auto path = backend::document_wire::DecodePath(body, &why);
  if (!path) *refusal = Refusal(400, why);
  return path;
}

// The length test must come first: the subtraction is unsigned and would wrap for a text shorter
// than its tail. For "save_p1" and "_p1" the comparison starts at 7 - 3 = 4.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Why the player may not change this document; empty when they may.
std::string NotTheirs(const Path& p, const std::string& me) {
  // Tested before the id, so an id that ends in the caller's own player id opens none of these
  // collections.
  if (p.collection == "Catalog" || p.collection == "OurGame" ||
      p.collection == OnceOnly::kCollection) {
    return "The " + p.collection + " collection is the operator's and read-only to players.";
  }
  // The underscore is part of the match: player "7" does not get "save_17", which ends in "7" but
  // not in "_7".
  if (!EndsWith(p.id, "_" + me))
    return "A player changes only documents whose id ends with \"_\" and their player id.";
  return {};
}

// The engine's refusals of what was asked (as opposed to a store that failed).
bool IsRefusal(const std::string& error) {
  // These are prefix tests on the store's wording. If its messages change, the texts here must
  // follow, or a client's mistake is answered as a store failure instead of a 400.
  return error.rfind("cannot write ", 0) == 0 || error.rfind("no document to update", 0) == 0;
}

}  // namespace

void Router::AddDocumentRoutes() {
  // The body wraps the document, so it may nest two levels deeper than the store's own limit: a
  // limit of 8 allows 10 here.
  const std::size_t depth = m_world.documents->Limits().Depth() + 2;

  Add(
      backend::paths::kDocumentsRead, "POST",
      [this, depth](const HttpRequest& r, Reply& reply) {
        // Only the session's existence matters here; the player id is not compared with the
        // document's.
        if (!m_world.backend->SessionPlayer(r.bearer)) return reply(NotSignedIn());
        HttpResponse refusal;
        auto body = ParseObject(r.body, depth, &refusal);
        if (!body) return reply(std::move(refusal));
        auto path = PathOf(*body, &refusal);
        if (!path) return reply(std::move(refusal));
        // Reading has no ownership test, so this collection has to be shut out by name. Catalog
        // and OurGame stay readable.
        if (path->collection == OnceOnly::kCollection)
          return reply(Refusal(403, "That collection is the server's own."));
        auto read = m_world.documents->Read(path->collection, path->id);
        if (!read.Ok()) return reply(StoreFailure(read.error));
        // A document that does not exist is no store failure: the read is Ok with empty fields,
        // and the encoder gets them as they are.
        reply(JsonAnswer(backend::document_wire::EncodeReadAnswer(read.fields)));
      },
      Access::Ticket);

  // A write or a delete: a signed-in player, a body naming one document, and that document
  // theirs. Nothing, with the refusal to send, otherwise.
  struct Target {
    json first;   // the body
    Path second;  // the document
    std::string me;
  };
  // Checks run in the order ticket, body, path, ownership, and the first to fail has filled the
  // refusal. The lambda is copied into both handlers, which outlive this method, so it captures by
  // value.
  auto owned = [this, depth](const HttpRequest& r, HttpResponse* refusal) -> std::optional<Target> {
    auto me = m_world.backend->SessionPlayer(r.bearer);
    if (!me) return *refusal = NotSignedIn(), std::nullopt;
    auto body = ParseObject(r.body, depth, refusal);
    if (!body) return std::nullopt;
    auto path = PathOf(*body, refusal);
    if (!path) return std::nullopt;
    if (auto why = NotTheirs(*path, *me); !why.empty())
      return *refusal = Refusal(403, why), std::nullopt;
    return Target{std::move(*body), std::move(*path), std::move(*me)};
  };

  Add(
      backend::paths::kDocumentsWrite, "POST",
      [this, owned](const HttpRequest& r, Reply& reply) {
        HttpResponse refusal;
        auto target = owned(r, &refusal);
        if (!target) return reply(std::move(refusal));
        const json* body = &target->first;
        const Path* path = &target->second;
        std::string why;
        auto content = backend::document_wire::DecodeWriteContent(*body, &why);
        if (!content) return reply(Refusal(400, why));
        const auto* fields = &content->fields;
        const auto& limits = m_world.documents->Limits();
        // Checked before the store is called, so a document of the wrong shape costs no write.
        if (auto bad = services::CheckDocumentShape(*fields, limits); !bad.empty()) {
          return reply(Refusal(400, "The document would hold " + bad));
        }
        backend::OwnerQuota quota{target->me, m_settings.playerDocuments,
                                  m_settings.playerDocumentBytes};
        auto written = m_world.documents->WriteOwned(path->collection, path->id, *fields,
                                                     content->mode, quota);
        // Over quota is told apart first, as a 403; otherwise it would fall into the 400 or
        // store-failure answers below.
        if (written.overQuota)
          return reply(Refusal(403, "The write is refused: " + written.error + "."));
        if (!written.Ok()) {
          if (IsRefusal(written.error)) return reply(Refusal(400, written.error));
          return reply(StoreWriteFailure(written.error));
        }
        WriteSucceeded();
        reply(JsonAnswer(json::object()));
      },
      Access::Ticket);

  Add(
      backend::paths::kDocumentsDelete, "POST",
      [owned, this](const HttpRequest& r, Reply& reply) {
        HttpResponse refusal;
        auto target = owned(r, &refusal);
        if (!target) return reply(std::move(refusal));
        const Path* path = &target->second;
        auto deleted = m_world.documents->Delete(path->collection, path->id);
        // Unlike a write, a failed delete is not sorted with IsRefusal: each error goes out as a
        // store write failure.
        if (!deleted.Ok()) return reply(StoreWriteFailure(deleted.error));
        WriteSucceeded();
        reply(JsonAnswer(json::object()));
      },
      Access::Ticket);
}

}  // namespace ringshot::server
